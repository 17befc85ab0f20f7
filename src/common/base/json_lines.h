// The lines of a JSON Lines file, each checked as one JSON document as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/base/error.h"
#include "common/base/fast_json.h"
#include "common/base/line_reader.h"

namespace zentrik {

// Reads lines as LineReader splits them and checks each as FastJsonParser::parse does. The file is
// read in large blocks, each mapped once: a file of millions of short lines spends much of its
// time finding where its lines and strings end, which one pass over a block finds for all of
// them. A line that is not plain ASCII is checked on its own, byte by byte where it must be.
class JsonLineReader {
 public:
  // Reads the open descriptor `fd` (not owned) from its current position, `limit` bytes at most.
  JsonLineReader(int fd, uint64_t limit, size_t block_size = LineReader::kDefaultBlockSize);

  // Reads the next line and checks it: the outcome of the check, or nothing at the end of the
  // data. A read error ends the data; the line it cut is dropped and error() tells the error.
  std::optional<Status> next();

  // The document of the line last read, when its check succeeded; valid until the next call.
  const FastJsonParser& document() const { return parser_; }

  // The errno value of the failed read that ended the data, or 0.
  int error() const { return buffer_.error(); }

 private:
  // The first stop (see fast_json_detail::map_lines) from `from`, the start of a line, on among
  // the bytes held, mapping them as far as it takes; at the end of the bytes held, their size.
  size_t find_stop(size_t from);
  // Maps the next piece of the bytes held.
  void map_more();
  // Drops the lines read and reads more after the unfinished one. False at the end of the data.
  bool refill();
  // Sizes the maps for the bytes held, and maps their first piece.
  void size_maps();
  // Checks the line from `begin` to `end`; `plain` when it is printable ASCII only.
  Status check(size_t begin, size_t end, bool plain);

  ReadBuffer buffer_;
  size_t block_words_;  // the words of a map of one block
  FastJsonParser parser_;
  // The maps of the bytes held (see fast_json_detail::map_lines).
  std::vector<uint64_t> quotes_;
  std::vector<uint64_t> backslashes_;
  std::vector<uint64_t> stops_;
  size_t mapped_ = 0;     // the bytes held mapped so far
  bool escaped_ = false;  // whether the byte at mapped_ is escaped by a backslash before it
  size_t next_ = 0;       // where the next line starts among the bytes held
};

}  // namespace zentrik
