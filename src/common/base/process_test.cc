#include "common/base/process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zentrik {
namespace {

TEST(RunCaptured, CapturesBothStreamsAndExitCode) {
  auto run = run_captured("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_FALSE(run->status.signaled);
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->status.success());
}

TEST(RunCaptured, StandardInputIsClosed) {
  auto run = run_captured("sh", {"-c", "cat; echo done"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "done\n");
  EXPECT_TRUE(run->status.success());
}

TEST(RunCaptured, TellsSignalFromExitCode) {
  auto run = run_captured("sh", {"-c", "kill -KILL $$"});
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->status.signaled);
  EXPECT_EQ(run->status.signal, SIGKILL);
  EXPECT_FALSE(run->status.success());
}

TEST(RunCaptured, LargeOutputOnBothStreamsDoesNotBlock) {
  auto run = run_captured("sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out.size(), 300000u);
  EXPECT_EQ(run->err.size(), 300000u);
}

TEST(RunProcess, MissingProgramIsNotStartable) {
  auto captured = run_captured("zentrik-no-such-program", {});
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().message(), "No such file or directory (os error 2)");
  auto inherited = run_inherited("zentrik-no-such-program", {});
  ASSERT_FALSE(inherited);
  EXPECT_FALSE(run_inherited("", {}));
}

TEST(RunInherited, ReportsExitStatus) {
  auto run = run_inherited("sh", {"-c", "exit 0"});
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->success());
  auto failed = run_inherited("false", {});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, 1);
}

}  // namespace
}  // namespace zentrik
