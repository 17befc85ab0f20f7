/*
 * Tests the launchctl client in two ways. `service_state_from_query` gets hand-built
 * `CapturedOutput` values, so the state rules are tested with no process at all. The other tests
 * run against a fake `launchctl` script set up by the `FakeLaunchctl` fixture. That script either
 * prints and exits as a case's shell body says, or records its arguments for `calls()`. Each
 * parameterised suite names its instances after the case name, so a failure points at one row.
 */
#include "cli/launchctl_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "blackbox.h"
#include "fake_launchctl.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::FakeLaunchctl;
using testing::read_file_or_die;
using testing::TempDir;
using testing::write_file;

// `exited` builds the status of a normal exit with a code, and `killed` the status of a run ended
// by a signal.
ExitStatus exited(int code) { return ExitStatus{.signaled = false, .code = code, .signal = 0}; }
ExitStatus killed(int signal) { return ExitStatus{.signaled = true, .code = 0, .signal = signal}; }

TEST(ServiceTarget, IsTheSystemDomainFollowedByTheLabel) {
  EXPECT_EQ(service_target("com.zentrik.sender"), "system/com.zentrik.sender");
}

TEST(ServiceLabels, AreTheFiveJobsInTheirFixedOrder) {
  const std::array<std::string_view, 5> expected = {
      "com.zentrik.collecte-logs", "com.zentrik.collecte-threats", "com.zentrik.collecte-dlp",
      "com.zentrik.heartbeat", "com.zentrik.sender"};
  EXPECT_EQ(kServiceLabels, expected);
  EXPECT_EQ(kThreatsServiceLabel, "com.zentrik.collecte-threats");
}

// One parsed run: both output streams, how it ended, and the state it must give.
struct QueryCase {
  const char* name;
  std::string out;
  std::string err;
  ExitStatus status;
  const char* state;
};

class ServiceStateFromQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ServiceStateFromQuery, FollowsTheStateRules) {
  const QueryCase& c = GetParam();
  const Result<CapturedOutput> query =
      CapturedOutput{.status = c.status, .out = c.out, .err = c.err};
  EXPECT_EQ(service_state_from_query(query), c.state);
}

// A state line in standard output wins, whatever the exit code or signal. The match is an exact
// substring, so case and spacing matter, and standard error is never searched. Invalid UTF-8 or
// NUL bytes around the line do not spoil the match, but an invalid byte inside it does. With no
// state line, a success gives UNKNOWN and a failure or a signal gives NOT FOUND.
const QueryCase kQueryCases[] = {
    {"Running", "system/x = {\n\tstate = running\n}\n", "", exited(0), "RUNNING"},
    {"NotRunning", "\tstate = not running\n", "", exited(0), "STOPPED"},
    {"Waiting", "\tstate = waiting\n", "", exited(0), "WAITING"},
    {"RunningWinsOverNotRunning", "state = not running\nstate = running\n", "", exited(0),
     "RUNNING"},
    {"NotRunningWinsOverWaiting", "state = waiting\nstate = not running\n", "", exited(0),
     "STOPPED"},
    {"StateLineBeatsAFailedExit", "state = waiting\n", "", exited(113), "WAITING"},
    {"StateLineBeatsASignal", "state = running\n", "", killed(9), "RUNNING"},
    {"SubstringAnywhere", "xxstate = runningyy", "", exited(0), "RUNNING"},
    {"NoStateSucceeded", "system/x = {\n}\n", "", exited(0), "UNKNOWN"},
    {"EmptySucceeded", "", "", exited(0), "UNKNOWN"},
    {"OtherStateWord", "\tstate = spawn scheduled\n", "", exited(0), "UNKNOWN"},
    {"CaseSensitive", "State = Running\n", "", exited(0), "UNKNOWN"},
    {"SpacingMatters", "state=running\n", "", exited(0), "UNKNOWN"},
    {"StandardErrorIgnored", "", "state = running\n", exited(0), "UNKNOWN"},
    {"StandardErrorIgnoredOnFailure", "", "state = running\n", exited(113), "NOT FOUND"},
    {"UnknownJob", "", "Could not find service \"x\" in domain for system\n", exited(113),
     "NOT FOUND"},
    {"FailedWithGarbage", "\x01\x02garbage\n", "", exited(1), "NOT FOUND"},
    {"KilledWithoutOutput", "", "", killed(15), "NOT FOUND"},
    {"InvalidUtf8AroundTheStateLine", "\xff\xfe\tstate = running\n\xc3", "", exited(0), "RUNNING"},
    {"InvalidUtf8InsideTheStateLine", "state = \xffrunning\n", "", exited(0), "UNKNOWN"},
    {"NulBytesBeforeTheStateLine", std::string("a\0b\nstate = waiting\n", 20), "", exited(0),
     "WAITING"},
};

INSTANTIATE_TEST_SUITE_P(Table, ServiceStateFromQuery, ::testing::ValuesIn(kQueryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A query that never ran (the tool could not be started) carries only an error and gives NOT
// FOUND.
TEST(ServiceStateFromQuery, LaunchctlThatCannotStartIsNotFound) {
  const Result<CapturedOutput> query = fail("No such file or directory (os error 2)");
  EXPECT_EQ(service_state_from_query(query), "NOT FOUND");
}

// `body` is the shell text of the fake `launchctl`.
struct ScriptCase {
  const char* name;
  const char* body;
  const char* state;
};

class CheckServiceStatus : public FakeLaunchctl,
                           public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(CheckServiceStatus, ReadsWhatLaunchctlPrints) {
  write_fake(GetParam().body);
  EXPECT_EQ(check_service_status("com.zentrik.sender"), GetParam().state);
}

// `tr -d 's'` strips every "s" from the random bytes, so they cannot spell a state line by chance.
// A state printed before the fake kills itself still counts, because the output captured so far is
// what gets read.
const ScriptCase kScriptCases[] = {
    {"Running", "printf 'system/x = {\\n\\tstate = running\\n}\\n'", "RUNNING"},
    {"NotRunning", "printf '\\tstate = not running\\n'", "STOPPED"},
    {"Waiting", "printf '\\tstate = waiting\\n'", "WAITING"},
    {"UnknownJob",
     "echo 'Could not find service \"com.zentrik.sender\" in domain for system' >&2; exit 113",
     "NOT FOUND"},
    {"SucceedsWithoutState", "echo 'system/x = {'; echo '}'", "UNKNOWN"},
    {"SucceedsSilently", "exit 0", "UNKNOWN"},
    {"StateOnlyOnStandardError", "echo 'state = running' >&2", "UNKNOWN"},
    {"KilledBySignal", "kill -KILL $$", "NOT FOUND"},
    {"KilledAfterPrintingAState", "echo 'state = waiting'; kill -TERM $$", "WAITING"},
    {"InvalidUtf8Garbage", "printf '\\377\\376\\300\\200 state = \\200\\n'", "UNKNOWN"},
    {"InvalidUtf8AroundTheState", "printf '\\377state = running\\300\\n'", "RUNNING"},
    {"BinaryGarbageAndFailure", "head -c 4096 /dev/urandom | tr -d 's'; exit 1", "NOT FOUND"},
    // Far more than a pipe holds, on both streams: the query drains them while it waits, keeps
    // 64 KiB of each and ends the child there, so a state printed after that is never seen.
    {"LargeOutputOnBothStreams",
     "yes err | head -n 200000 >&2; yes line | head -n 200000; echo 'state = running'",
     "NOT FOUND"},
    {"StateBeforeEndlessOutput", "echo 'state = running'; yes line", "RUNNING"},
    // A query must not wait on the tool's standard input: launchctl gets /dev/null.
    {"StandardInputIsClosed",
     "if [ \"$(readlink /proc/$$/fd/0)\" = /dev/null ]; then echo 'state = running'; fi",
     "RUNNING"},
};

INSTANTIATE_TEST_SUITE_P(Table, CheckServiceStatus, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The recorder exits 0 and prints nothing, hence UNKNOWN. Its record shows that the query passes
// `print` and the `system/` target.
TEST_F(FakeLaunchctl, QueryAsksForThePrintOfTheJobsTarget) {
  write_recorder(0);
  EXPECT_EQ(check_service_status("com.zentrik.heartbeat"), "UNKNOWN");
  EXPECT_EQ(calls(), "print system/com.zentrik.heartbeat\n");
}

// The search path points at the fixture directory, where no fake was written, so `launchctl`
// cannot be found.
TEST_F(FakeLaunchctl, MissingLaunchctlIsNotFound) {
  use_path(dir_.path().string());
  EXPECT_EQ(check_service_status("com.zentrik.sender"), "NOT FOUND");
}

// The fake exists and would print a running state, but it lacks execute permission, so the query
// never runs.
TEST_F(FakeLaunchctl, LaunchctlThatIsNotExecutableIsNotFound) {
  write_fake("echo 'state = running'", fs::perms::owner_read | fs::perms::owner_write);
  use_path(dir_.path().string());
  EXPECT_EQ(check_service_status("com.zentrik.sender"), "NOT FOUND");
}

// A request function with the exact arguments the recorder must log for it.
struct RequestCase {
  const char* name;
  std::function<bool(std::string_view)> request;
  const char* args;
};

class ServiceRequest : public FakeLaunchctl, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ServiceRequest, PassesItsArgumentsAndSucceedsOnExitZero) {
  write_recorder(0);
  EXPECT_TRUE(GetParam().request("com.zentrik.collecte-dlp"));
  EXPECT_EQ(calls(), std::string(GetParam().args) + "\n");
}

// Exit codes 1, 3, 113 and 255 must all count as failures, not just 1.
TEST_P(ServiceRequest, FailsOnANonZeroExit) {
  for (const int code : {1, 3, 113, 255}) {
    write_recorder(code);
    EXPECT_FALSE(GetParam().request("com.zentrik.collecte-dlp")) << "exit " << code;
  }
}

TEST_P(ServiceRequest, FailsWhenKilledBySignal) {
  write_fake("kill -KILL $$");
  EXPECT_FALSE(GetParam().request("com.zentrik.collecte-dlp"));
}

TEST_P(ServiceRequest, FailsWhenLaunchctlIsMissing) {
  use_path(dir_.path().string());
  EXPECT_FALSE(GetParam().request("com.zentrik.collecte-dlp"));
}

// Each action runs against the same job, so only the arguments differ from row to row.
const RequestCase kRequestCases[] = {
    {"Start", start_service, "kickstart system/com.zentrik.collecte-dlp"},
    {"Stop", stop_service, "kill SIGTERM system/com.zentrik.collecte-dlp"},
    {"Restart", restart_service, "kickstart -k system/com.zentrik.collecte-dlp"},
};

INSTANTIATE_TEST_SUITE_P(Table, ServiceRequest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrik
