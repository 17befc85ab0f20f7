/*
 * Tests that FileDescriptor closes each descriptor exactly once through moves, move assignment,
 * release and reset, and that close() passes on the system's result, failing with EBADF once
 * nothing is held.
 */
#include "common/base/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace zentrik {
namespace {

// fcntl(F_GETFD) fails on a number that is not open, so this tells whether the descriptor is still
// open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesExactlyOnceWhateverItsOwnerDoes) {
  int fd;
  {
    FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = first.get();
    ASSERT_TRUE(first.valid());
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), fd);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));

  FileDescriptor replaced(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int old = replaced.get();
  // /dev/zero is opened while old is still held, so its number must differ.
  replaced = FileDescriptor(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  EXPECT_NE(replaced.get(), old);
  EXPECT_FALSE(is_open(old));

  FileDescriptor released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = released.release();
  EXPECT_FALSE(released.valid());
  EXPECT_TRUE(is_open(kept));
  // A temporary takes ownership back, so reset() closes the released descriptor.
  FileDescriptor(kept).reset();
  EXPECT_FALSE(is_open(kept));
}

TEST(FileDescriptor, CloseReportsItsResult) {
  FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd.valid());
  errno = 0;
  EXPECT_EQ(fd.close(), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace zentrik
