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

// A file open for reading, closed when dropped. Opening never waits: a FIFO without a writer opens
// at once (and has size 0).
class InputFile {
 public:
  // Fails with the system's error (missing file, no permission).
  static Result<InputFile> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  int fd() const { return fd_; }
  // The size in bytes; 0 for what is not a regular file. Fails with the system's error.
  Result<uint64_t> size() const;
  // Sets the reading position. Fails with the system's error.
  Status seek(uint64_t offset) const;

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_;
};

class LineReader {
 public:
  static constexpr size_t kDefaultBlockSize = size_t{256} << 10;
  // Reads the open descriptor `fd` (not owned) from its current position, `limit` bytes at most,
  // `block_size` bytes per read.
  LineReader(int fd, uint64_t limit, size_t block_size = kDefaultBlockSize);

  // The next line: the bytes up to "\n" without it, and without a "\r" just before it; the last
  // line needs no "\n". The view stays valid until the next call. Nullopt at the end of the data.
  // A read error ends the data; the line it cut is dropped and error() tells the error.
  std::optional<std::string_view> next();

  // The errno value of the failed read that ended the data, or 0.
  int error() const { return error_; }

 private:
  // Reads more bytes after the unfinished line, moving it to the front and growing the buffer
  // when it fills it. False at the end of the data.
  bool fill();

  int fd_;
  uint64_t remaining_;
  size_t block_size_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;     // bytes of buffer_
  size_t begin_ = 0;    // start of the unfinished line
  size_t scanned_ = 0;  // bytes before this offset hold no "\n" after begin_
  size_t end_ = 0;      // end of the bytes read
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace zentrik
