/*
 * Takes an exclusive flock on an open directory descriptor and releases it by closing that
 * descriptor when the lock object is destroyed.
 */
#include "common/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zentrik {

namespace fs = std::filesystem;

Result<DirectoryLock> DirectoryLock::lock(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  // flock waits; a signal interrupts it with EINTR, which is retried. errno is saved first because
  // close may overwrite it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int saved = errno;
    ::close(fd);
    return fail(Error::from_errno(saved));
  }
  return DirectoryLock(fd);
}

Result<DirectoryLock> DirectoryLock::lock_directory_of(const fs::path& file) {
  // A bare name such as "a.txt" has no parent path.
  return lock(file.has_parent_path() ? file.parent_path() : fs::path("."));
}

DirectoryLock::~DirectoryLock() {
  // Closing the last descriptor of the open directory releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zentrik
