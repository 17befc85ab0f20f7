// The one owner of the tool's file descriptors.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace zentrik {

// An open POSIX file descriptor, closed when its owner drops it. It moves and never copies, so
// each descriptor has exactly one owner and is closed exactly once; -1 holds none.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it; whoever takes it must close it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Closes now and reports what close() said: after writes, a failure here can be a deferred
  // write error that must not go unnoticed. Fails with EBADF when nothing is held.
  int close() {
    if (fd_ < 0) {
      errno = EBADF;
      return -1;
    }
    return ::close(release());
  }

 private:
  int fd_ = -1;
};

}  // namespace zentrik
