// A file opened for reading without waiting on it, whatever it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "common/base/error.h"
#include "common/base/file_descriptor.h"

namespace zentrik {

// A file open for reading, closed when dropped. Opening never waits: a FIFO without a writer opens
// at once (and has size 0).
class InputFile {
 public:
  // Fails with the system's error (missing file, no permission).
  static Result<InputFile> open(const std::filesystem::path& path);

  int fd() const { return fd_.get(); }
  // The size in bytes; 0 for what is not a regular file. Fails with the system's error.
  Result<uint64_t> size() const;
  // Sets the reading position. Fails with the system's error.
  Status seek(uint64_t offset) const;

 private:
  explicit InputFile(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace zentrik
