// Lines of a file read in large blocks, for files too big to hold: memory stays bounded by the
// block size and the longest line, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The bytes of a file read in blocks: what is held waits until its reader drops it, and more is
// read after it.
class ReadBuffer {
 public:
  // Bytes that can be read after the end of anything held (after its NUL, even): parsers that load
  // a vector at a time may read past the text they are given.
  static constexpr size_t kPadding = 64;

  // Reads the open descriptor `fd` (not owned) from its current position, `limit` bytes at most,
  // `block_size` bytes per read; the buffer never grows beyond `max_capacity` bytes (at least
  // `block_size`), so the reader must drop bytes before it fills that.
  ReadBuffer(int fd, uint64_t limit, size_t block_size, size_t max_capacity = SIZE_MAX);

  // The bytes held: read and not dropped yet, followed by a NUL byte and kPadding more bytes.
  const char* data() const { return buffer_.get() + begin_; }
  size_t size() const { return end_ - begin_; }
  // Drops the first `n` bytes held; their views stay valid until the next fill().
  void drop(size_t n) { begin_ += n; }

  // Moves the bytes held to the front and reads more after them, growing the buffer when they
  // fill it (up to the largest capacity); views into the buffer are invalid after. False at the end
  // of the data. A read error ends the data and drops the bytes held (an unfinished line is lost);
  // error() tells it.
  bool fill();

  // The errno value of the failed read that ended the data, or 0.
  int error() const { return error_; }

 private:
  // A buffer of `capacity` bytes, then room for the NUL and the padding.
  static std::unique_ptr<char[]> allocate(size_t capacity);

  int fd_;
  uint64_t remaining_;
  size_t block_size_;
  size_t max_capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;   // bytes of buffer_ before the one kept for the NUL after the bytes held
  size_t begin_ = 0;  // start of the bytes held
  size_t end_ = 0;    // end of the bytes read
  bool at_end_ = false;
  int error_ = 0;
};

class LineReader {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{256} << 10;
  // Reads the open descriptor `fd` (not owned) from its current position, `limit` bytes at most,
  // `block_size` bytes per read. A line longer than `max_line` bytes (its "\r" counted) is
  // skipped: its bytes are dropped as they are read, so memory stays within about `max_line`
  // plus a block whatever the file holds.
  LineReader(int fd, uint64_t limit, size_t block_size = kDefaultBlockSize,
             size_t max_line = SIZE_MAX - ReadBuffer::kPadding - 2)
      : buffer_(fd, limit, block_size, max_line + 1), max_line_(max_line) {}

  // The next line: the bytes up to "\n" without it, and without a "\r" just before it; the last
  // line needs no "\n". The view stays valid until the next call, and ReadBuffer::kPadding bytes
  // after its end can be read. Nullopt at the end of the data. A read error ends the data; the
  // line it cut is dropped and error() tells the error.
  std::optional<std::string_view> next();

  // The errno value of the failed read that ended the data, or 0.
  int error() const { return buffer_.error(); }
  // How many lines were skipped for being longer than `max_line`.
  uint64_t too_long() const { return too_long_; }

 private:
  ReadBuffer buffer_;
  size_t max_line_;
  size_t scanned_ = 0;     // the first bytes held that hold no "\n"
  bool skipping_ = false;  // the bytes held belong to a line too long, already counted
  uint64_t too_long_ = 0;
};

}  // namespace zentrik
