/*
 * Checks that InputFile::open reports the system's error for a missing file and returns at once on
 * a FIFO with no writer, which has size 0.
 */
#include "common/base/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "blackbox.h"

namespace zentrik {
namespace {

using testing::TempDir;

TEST(InputFile, FailsWithTheSystemErrorAndNeverWaitsForAWriter) {
  TempDir dir;
  const auto missing = InputFile::open(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), Error::from_errno(ENOENT).message());

  const auto fifo_path = dir.path() / "fifo";
  // A FIFO with no writer would block a plain open for reading.
  ASSERT_EQ(::mkfifo(fifo_path.c_str(), 0600), 0);
  const auto fifo = InputFile::open(fifo_path);
  ASSERT_TRUE(fifo.has_value());
  EXPECT_EQ(fifo->size().value(), 0u);
}

}  // namespace
}  // namespace zentrik
