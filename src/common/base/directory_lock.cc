/*
 * Opens the directory read-only and takes a blocking exclusive flock on that descriptor. The
 * returned object owns the descriptor, so moving the object carries the lock with it.
 */
#include "common/base/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace zentrik {

namespace fs = std::filesystem;

Result<DirectoryLock> DirectoryLock::lock(const fs::path& dir) {
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail(Error::from_errno(errno));
  // A flock interrupted by a signal is retried rather than reported as a failure.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
  // Closing the last descriptor of the open directory releases the lock.
  return DirectoryLock(std::move(fd));
}

Result<DirectoryLock> DirectoryLock::lock_directory_of(const fs::path& file) {
  return lock(file.has_parent_path() ? file.parent_path() : fs::path("."));
}

}  // namespace zentrik
