// An exclusive advisory lock that makes read-change-replace cycles of a directory's files take
// turns.
#pragma once

#include <filesystem>
#include <utility>

#include "common/base/error.h"
#include "common/base/file_descriptor.h"

namespace zentrik {

// An exclusive advisory lock (flock) on a directory, held from `lock` until the object is
// destroyed. Whoever reads a file of the directory, changes it and replaces it (with
// write_file_atomic, which renames a new file over the old one) holds it across the whole
// cycle, so two such cycles never interleave and neither loses the other's change. Locking the
// directory itself leaves no lock file behind, and the lock survives the rename, which a lock on
// the replaced file would not. Works alike on Linux and macOS.
class DirectoryLock {
 public:
  // Waits until no other process holds the lock on `dir`, then takes it. The error is the
  // system's (the directory cannot be opened, for instance).
  static Result<DirectoryLock> lock(const std::filesystem::path& dir);

  // The lock on the directory that holds `file` ("." for a bare file name).
  static Result<DirectoryLock> lock_directory_of(const std::filesystem::path& file);

  DirectoryLock(DirectoryLock&&) noexcept = default;
  DirectoryLock& operator=(DirectoryLock&&) = delete;

 private:
  explicit DirectoryLock(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace zentrik
