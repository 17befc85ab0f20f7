/*
 * Tests run_captured and run_inherited against sh, env and the programs under kSimBin, whose mode
 * variables make them hang, leave a child holding their output, or print without end. Each test
 * runs one child and checks one of three things: its status, the size of its output, or the
 * message of a run that failed. The limit cases share kShort, so the expected messages say 300 ms
 * and the kept sizes are 4096 bytes.
 */
#include "common/base/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "common/base/file_io.h"

namespace zentrik {
namespace {

// Limits that a well-behaved child never meets.
constexpr ChildLimits kRoomy{std::chrono::seconds(60), size_t{1} << 20};

TEST(RunCaptured, CapturesBothStreamsAndExitCode) {
  // printf writes no newline, so the streams compare exactly; exit 3 is not a signal, yet
  // success() is false because the code is non-zero.
  auto run = run_captured("sh", {"-c", "printf out; printf err >&2; exit 3"}, kRoomy);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_FALSE(run->status.signaled);
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->status.success());
}

TEST(RunCaptured, StandardInputIsClosed) {
  // cat reads /dev/null, meets end of file at once and prints nothing, so only echo's line
  // appears; an open standard input would leave cat waiting.
  auto run = run_captured("sh", {"-c", "cat; echo done"}, kRoomy);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "done\n");
  EXPECT_TRUE(run->status.success());
}

TEST(RunCaptured, TellsSignalFromExitCode) {
  // The shell kills itself, so the status carries SIGKILL in signal instead of an exit code.
  auto run = run_captured("sh", {"-c", "kill -KILL $$"}, kRoomy);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->status.signaled);
  EXPECT_EQ(run->status.signal, SIGKILL);
  EXPECT_FALSE(run->status.success());
}

TEST(RunCaptured, LargeOutputOnBothStreamsDoesNotBlock) {
  // 300000 bytes on each stream is more than a pipe usually holds, so unless both pipes are
  // drained together the child blocks on one while the parent waits on the other.
  auto run =
      run_captured("sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, kRoomy);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out.size(), 300000u);
  EXPECT_EQ(run->err.size(), 300000u);
}

TEST(RunProcess, MissingProgramIsNotStartable) {
  // A name not found in PATH cannot be started by either runner, and run_captured reports the
  // system's ENOENT text; an empty name fails too.
  auto captured = run_captured("zentrik-no-such-program", {}, kRoomy);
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

// The platform stand-ins, whose test hooks hang or print without end.
const std::string kSimBin = std::string(ZENTRIK_SOURCE_DIR) + "/platform-sim/bin";

// A short limit, so that a hanging child costs the test a fraction of a second.
constexpr ChildLimits kShort{std::chrono::milliseconds(300), 4096};

// One row of the limits table: env runs the args, so a leading VAR=value entry sets the mode of
// the program after it.
struct BoundCase {
  const char* name;
  std::vector<std::string> args;  // given to `env`
  bool fails;                     // timed out: as if it could not be started
  size_t kept;                    // bytes of standard output kept otherwise
};

TEST(RunCapturedWithLimits, HangingOrEndlessChildrenAreEnded) {
  const std::string sw_vers = kSimBin + "/sw_vers";
  const std::string launchctl = kSimBin + "/launchctl";
  const BoundCase cases[] = {
      {"sw_vers hangs", {"SW_VERS_SIM_MODE=hang", sw_vers}, true, 0},
      {"sw_vers leaves a child holding its output", {"SW_VERS_SIM_MODE=orphan", sw_vers}, true, 0},
      {"sw_vers prints without end", {"SW_VERS_SIM_MODE=endless", sw_vers}, false, 4096},
      {"launchctl hangs", {"LAUNCHCTL_SIM_MODE=hang", launchctl, "print", "system/x"}, true, 0},
      {"launchctl prints without end",
       {"LAUNCHCTL_SIM_MODE=endless", launchctl, "print", "system/x"},
       false,
       4096},
      {"sw_vers as usual", {sw_vers}, false, 66},
  };
  // Every run goes through env, so a timeout message names env rather than the program it started.
  for (const BoundCase& c : cases) {
    auto run = run_captured("env", c.args, kShort);
    if (c.fails) {
      ASSERT_FALSE(run) << c.name;
      EXPECT_EQ(run.error().message(), "env did not end within 300 ms") << c.name;
    } else {
      ASSERT_TRUE(run) << c.name << ": " << run.error().message();
      EXPECT_EQ(run->out.size(), c.kept) << c.name;
    }
  }
}

// Whether `pid` still runs (a zombie waiting for its parent does not).
bool running(const std::string& pid) {
  // The stat line holds the command in parentheses and then the state letter; rfind skips any ')'
  // inside the command, and close + 2 is the letter after the following space.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  // No readable stat line means the process has gone entirely.
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(RunCapturedWithLimits, TheChildsOwnChildrenAreKilledWithIt) {
  char dir_template[] = "/tmp/zentrik-process-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string pid_file = std::string(dir_template) + "/pid";
  // The background sleep is a grandchild whose pid goes into the file; exec keeps the direct child
  // hanging as well, so the 300 ms limit fires and the group kill must reach both.
  auto run =
      run_captured("sh", {"-c", "sleep 60 & echo $! > " + pid_file + "; exec sleep 60"}, kShort);
  ASSERT_FALSE(run);
  auto pid = read_file(pid_file);
  ASSERT_TRUE(pid);
  while (!pid->empty() && pid->back() == '\n') pid->pop_back();
  // Polls up to 200 times 10 ms, two seconds, because the killed grandchild may take a moment to
  // disappear.
  for (int i = 0; i < 200 && running(*pid); ++i) ::usleep(10000);
  EXPECT_FALSE(running(*pid));
  ::unlink(pid_file.c_str());
  ::rmdir(dir_template);
}

TEST(RunInheritedWithTimeout, AHangingChildIsKilled) {
  // The hanging run fails just as a start failure would; the quick one, well inside 5000 ms,
  // returns its exit code 4 unchanged.
  auto hung = run_inherited(
      "env", {"LAUNCHCTL_SIM_MODE=hang", kSimBin + "/launchctl", "kickstart", "system/x"},
      std::chrono::milliseconds(300));
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().message(), "env did not end within 300 ms");
  auto quick = run_inherited("sh", {"-c", "exit 4"}, std::chrono::milliseconds(5000));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->code, 4);
}

}  // namespace
}  // namespace zentrik
