/*
 * Tests the size text and the progress line: exact expected strings for size_suffix and
 * render_progress, then a ProgressLine driven on a pseudo-terminal and on a pipe, to check that it
 * draws and erases only on a terminal.
 */
#include "cli/commands/update.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

#include "cli/commands/update_progress.h"
#include "common/base/file_descriptor.h"

namespace zentrik {
namespace {

TEST(SizeSuffix, MebibytesWithOneDecimalTiesToEven) {
  // Exact ties such as 262144 bytes (0.25 MB) go to the even digit; UINT64_MAX converts to the
  // double 2^64, so the last case prints 2^64 / 2^20 = 2^44.
  const std::pair<std::optional<uint64_t>, std::string> cases[] = {
      {std::nullopt, ""},
      {0, " (0.0 MB)"},
      {10485760, " (10.0 MB)"},
      {262144, " (0.2 MB)"},  // exactly 0.25
      {786432, " (0.8 MB)"},  // exactly 0.75
      {1572864, " (1.5 MB)"},
      {47500000, " (45.3 MB)"},
      {1000000, " (1.0 MB)"},  // 0.95367...
      {UINT64_MAX, " (17592186044416.0 MB)"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(size_suffix(size), text);
}

TEST(RenderProgress, BarWithAnAnnouncedSizeBytesAloneWithout) {
  EXPECT_EQ(render_progress(2097152, 4194304, 2.0),
            "  [##########----------]  50%  2.0 MB / 4.0 MB  1.0 MB/s");
  EXPECT_EQ(render_progress(0, 4194304, 0.0),
            "  [--------------------]   0%  0.0 MB / 4.0 MB  -- MB/s");
  EXPECT_EQ(render_progress(5000000, 4194304, 1.0),
            "  [####################] 100%  4.8 MB / 4.0 MB  4.8 MB/s");
  EXPECT_EQ(render_progress(3145728, 0, 2.0), "  3.0 MB  1.5 MB/s");
}

// Reads what is waiting on `fd` without blocking.
std::string pending(int fd) {
  std::string text;
  char buffer[4096];
  // Stops at end of file or, on a non-blocking descriptor, at the -1 of a read that finds nothing
  // waiting.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

TEST(ProgressLine, DrawnAndErasedOnATerminalOnly) {
  int master_fd = -1, slave = -1;
  ASSERT_EQ(::openpty(&master_fd, &slave, nullptr, nullptr, nullptr), 0);
  const FileDescriptor master(master_fd);
  std::FILE* terminal = ::fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  ::fcntl(master.get(), F_SETFL, O_NONBLOCK);
  {
    ProgressLine line(terminal);
    line.update(1048576, 2097152);
    line.update(2097152, 2097152);  // within a tenth of a second: not redrawn
    line.finish();
  }
  // The master was made non-blocking, so this returns once the buffered output is read instead of
  // waiting for more.
  const std::string drawn = pending(master.get());
  EXPECT_THAT(drawn,
              ::testing::StartsWith("\r\x1b[2K  [##########----------]  50%  1.0 MB / 2.0 MB"));
  // This erase comes from the explicit finish; the destructor then writes nothing, since drawn_
  // was reset.
  EXPECT_THAT(drawn, ::testing::EndsWith("\r\x1b[2K"));
  std::fclose(terminal);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const FileDescriptor read_end(pipe_fds[0]);
  std::FILE* piped = ::fdopen(pipe_fds[1], "w");
  {
    ProgressLine line(piped);
    line.update(1, 2);
  }
  // Closing the write end first lets the blocking read in pending see end of file.
  std::fclose(piped);
  EXPECT_EQ(pending(read_end.get()), "");
}

}  // namespace
}  // namespace zentrik
