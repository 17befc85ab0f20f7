// Exclusive advisory locks that make read-change-replace cycles of a file take turns.
#pragma once

#include <filesystem>

#include "common/base/error.h"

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

  DirectoryLock(DirectoryLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

 private:
  explicit DirectoryLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zentrik
