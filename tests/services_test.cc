// `--services` run as an administrator would, against the launchctl stand-in or small fakes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;

// The tool is expected to visit the jobs in exactly this order: listings, reports and the calls
// log are all compared line by line against it, and the 35-column padding in the listing checks is
// computed from these label lengths.
const std::vector<std::string> kLabels = {
    "com.zentrik.collecte-logs", "com.zentrik.collecte-threats", "com.zentrik.collecte-dlp",
    "com.zentrik.heartbeat", "com.zentrik.sender"};

// An installation whose simulated launchd knows the five jobs in the given states.
class Services : public ::testing::Test {
 protected:
  // Writes the state word plus a newline to .launchd/<label> in the installation; state_of reads
  // the same file back, which is why the tests compare states with a trailing newline. A label
  // that is never seeded has no file, and the listing shows it as NOT FOUND.
  void seed(const std::string& label, const std::string& state) const {
    inst_.write(fs::path(".launchd") / label, state + "\n");
  }
  void seed_all(const std::string& state) const {
    for (const auto& label : kLabels) seed(label, state);
  }
  // A <label>.fail file holding an exit code makes requests for that job fail;
  // OneFailingJobAmongFive shows code 5 coming back on stderr as "request failed (simulated, exit
  // 5)".
  void make_fail(const std::string& label, int code) const {
    inst_.write(fs::path(".launchd") / (label + ".fail"), std::to_string(code) + "\n");
  }
  std::string state_of(const std::string& label) const {
    return inst_.read(fs::path(".launchd") / label);
  }
  std::string calls() const {
    const fs::path log = inst_.launchd_dir() / "calls.log";
    return fs::exists(log) ? read_file_or_die(log) : std::string();
  }

  // A directory holding a fake `launchctl` made of `body`, to put first on PATH.
  std::string fake_launchctl(const std::string& body) {
    const fs::path script = fakes_.path() / "launchctl";
    write_file(script, "#!/bin/sh\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
    return fakes_.path().string();
  }

  // Each test gets a fresh installation and fake directory, so seeded states and the calls log
  // never carry over between tests.
  Installation inst_;
  TempDir fakes_;
};

// The expected listing for the states seeded below: "running" gives RUNNING, "not running"
// STOPPED, "waiting" WAITING, an unseeded job NOT FOUND and any other word UNKNOWN. Each label is
// padded to 35 columns and then followed by one space; for example, the 25-character
// com.zentrik.collecte-logs gets 10 spaces plus 1.
constexpr const char* kPlainListing =
    "Services Zentrik EDR\n"
    "\n"
    "  com.zentrik.collecte-logs           RUNNING\n"
    "  com.zentrik.collecte-threats        STOPPED\n"
    "  com.zentrik.collecte-dlp            WAITING\n"
    "  com.zentrik.heartbeat               NOT FOUND\n"
    "  com.zentrik.sender                  UNKNOWN\n"
    "\n";

// All three spellings must print byte-identical output, with exit status 0 and nothing on stderr.
// The last argument is streamed into each failure message to tell the spellings apart.
TEST_F(Services, ListingWithAndWithoutStatusIsTheSame) {
  seed("com.zentrik.collecte-logs", "running");
  seed("com.zentrik.collecte-threats", "not running");
  seed("com.zentrik.collecte-dlp", "waiting");
  seed("com.zentrik.sender", "spawn scheduled");  // a state word the tool does not know
  for (const auto& args :
       {std::vector<std::string>{"--services"}, std::vector<std::string>{"--services", "status"},
        std::vector<std::string>{"--services=status"}}) {
    const RunResult r = inst_.run(args);
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, kPlainListing) << args.back();
    EXPECT_EQ(r.err, "") << args.back();
  }
  // Queries change nothing.
  EXPECT_EQ(state_of("com.zentrik.collecte-threats"), "not running\n");
}

// CLICOLOR_FORCE turns on styling even though the output is captured rather than sent to a
// terminal. RUNNING gets one escape sequence, and every other state, recognised or not, shares a
// second one.
TEST_F(Services, ListingIsStyledWhenForced) {
  seed("com.zentrik.collecte-logs", "running");
  seed("com.zentrik.collecte-threats", "not running");
  seed("com.zentrik.collecte-dlp", "waiting");
  seed("com.zentrik.sender", "spawn scheduled");
  const RunResult r = inst_.run({"--services"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\x1b[1;36mServices Zentrik EDR\x1b[0m\n"
            "\n"
            "  com.zentrik.collecte-logs           \x1b[1;32mRUNNING\x1b[0m\n"
            "  com.zentrik.collecte-threats        \x1b[1;31mSTOPPED\x1b[0m\n"
            "  com.zentrik.collecte-dlp            \x1b[1;31mWAITING\x1b[0m\n"
            "  com.zentrik.heartbeat               \x1b[1;31mNOT FOUND\x1b[0m\n"
            "  com.zentrik.sender                  \x1b[1;31mUNKNOWN\x1b[0m\n"
            "\n");
}

// NO_COLOR wins over CLICOLOR: with both set, the output must equal the plain listing exactly.
TEST_F(Services, ListingHonoursNoColor) {
  seed("com.zentrik.collecte-logs", "running");
  seed("com.zentrik.collecte-threats", "not running");
  seed("com.zentrik.collecte-dlp", "waiting");
  seed("com.zentrik.sender", "spawn scheduled");
  const RunResult r = inst_.run({"--services"}, Opts().env({"NO_COLOR=1", "CLICOLOR=1"}));
  EXPECT_EQ(r.out, kPlainListing);
}

// What one action prints for five jobs that all succeed, and what it asks of launchctl.
struct ActionCase {
  const char* action;
  const char* seeded;  // every job's state before
  // plain is the exact stdout with no styling; styled is the same report under CLICOLOR_FORCE.
  const char* plain;
  const char* styled;
  const char* request;  // the arguments before the target
  const char* after;    // every job's state after
};

// Each action maps to one launchctl request: start to kickstart, stop to kill SIGTERM, restart to
// kickstart -k. The seeded and after states are chosen so that every request succeeds.
const ActionCase kActionCases[] = {
    {"start", "not running",
     "Demarrage des services Zentrik EDR...\n\n"
     "  [OK] com.zentrik.collecte-logs demarrage\n"
     "  [OK] com.zentrik.collecte-threats demarrage\n"
     "  [OK] com.zentrik.collecte-dlp demarrage\n"
     "  [OK] com.zentrik.heartbeat demarrage\n"
     "  [OK] com.zentrik.sender demarrage\n\n",
     "\x1b[1;36mDemarrage\x1b[0m \x1b[36mdes services Zentrik EDR...\x1b[0m\n\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-logs demarrage\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-threats demarrage\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-dlp demarrage\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.heartbeat demarrage\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.sender demarrage\n\n",
     "kickstart", "running"},
    {"stop", "running",
     "Arret des services Zentrik EDR...\n\n"
     "  [OK] com.zentrik.collecte-logs arret\n"
     "  [OK] com.zentrik.collecte-threats arret\n"
     "  [OK] com.zentrik.collecte-dlp arret\n"
     "  [OK] com.zentrik.heartbeat arret\n"
     "  [OK] com.zentrik.sender arret\n\n",
     "\x1b[1;36mArret\x1b[0m \x1b[36mdes services Zentrik EDR...\x1b[0m\n\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-logs arret\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-threats arret\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-dlp arret\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.heartbeat arret\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.sender arret\n\n",
     "kill SIGTERM", "not running"},
    {"restart", "running",
     "Redemarrage des services Zentrik EDR...\n\n"
     "  [OK] com.zentrik.collecte-logs redemarre\n"
     "  [OK] com.zentrik.collecte-threats redemarre\n"
     "  [OK] com.zentrik.collecte-dlp redemarre\n"
     "  [OK] com.zentrik.heartbeat redemarre\n"
     "  [OK] com.zentrik.sender redemarre\n\n",
     "\x1b[1;36mRedemarrage\x1b[0m \x1b[36mdes services Zentrik EDR...\x1b[0m\n\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-logs redemarre\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-threats redemarre\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.collecte-dlp redemarre\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.heartbeat redemarre\n"
     "  \x1b[1;32m[OK]\x1b[0m com.zentrik.sender redemarre\n\n",
     "kickstart -k", "running"},
};

// Reuses the Services helpers and runs each TEST_P once per row of kActionCases.
class ServiceAction : public Services, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ServiceAction, ActsOnEveryJobInOrder) {
  const ActionCase& c = GetParam();
  seed_all(c.seeded);
  const RunResult r = inst_.run({"--services", c.action});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.plain);
  EXPECT_EQ(r.err, "");
  // The expected log is built in kLabels order, so the test checks both which requests are made
  // and their order; for stop, the first line is "kill SIGTERM system/com.zentrik.collecte-logs".
  std::string expected_calls;
  for (const auto& label : kLabels) {
    expected_calls += std::string(c.request) + " system/" + label + "\n";
    EXPECT_EQ(state_of(label), std::string(c.after) + "\n") << label;
  }
  EXPECT_EQ(calls(), expected_calls);
}

TEST_P(ServiceAction, ReportIsStyledWhenForced) {
  const ActionCase& c = GetParam();
  seed_all(c.seeded);
  const RunResult r = inst_.run({"--services", c.action}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, c.styled);
}

TEST_P(ServiceAction, LaunchctlMissingFailsEveryJobButNotTheCommand) {
  const ActionCase& c = GetParam();
  seed_all(c.seeded);
  const RunResult r = inst_.run({"--services", c.action}, Opts().without_stand_ins());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");  // the reason launchctl could not start is not shown
  // Keeps only the heading and the blank line after it: the first newline's position plus 2 ends
  // just past the blank line, giving "Arret des services Zentrik EDR..." followed by two newlines
  // for stop.
  std::string expected = std::string(c.plain).substr(0, std::string(c.plain).find('\n') + 2);
  for (const auto& label : kLabels) expected += "  [ERREUR] " + label + " echec\n";
  EXPECT_EQ(r.out, expected + "\n");
  EXPECT_EQ(calls(), "");
}

// Names each instance after its action, for example
// Table/ServiceAction.ActsOnEveryJobInOrder/start.
INSTANTIATE_TEST_SUITE_P(Table, ServiceAction, ::testing::ValuesIn(kActionCases),
                         [](const auto& info) { return std::string(info.param.action); });

// A failure on the third job does not stop the loop: the two jobs after it are still requested, as
// the calls log shows, and the exit status stays 0.
TEST_F(Services, OneFailingJobAmongFive) {
  seed_all("running");
  make_fail("com.zentrik.collecte-dlp", 5);
  const RunResult r = inst_.run({"--services", "restart"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Redemarrage des services Zentrik EDR...\n\n"
            "  [OK] com.zentrik.collecte-logs redemarre\n"
            "  [OK] com.zentrik.collecte-threats redemarre\n"
            "  [ERREUR] com.zentrik.collecte-dlp echec\n"
            "  [OK] com.zentrik.heartbeat redemarre\n"
            "  [OK] com.zentrik.sender redemarre\n\n");
  // launchctl's own message reaches the console untouched; the tool adds nothing.
  EXPECT_EQ(r.err, "system/com.zentrik.collecte-dlp: request failed (simulated, exit 5)\n");
  EXPECT_EQ(calls(),
            "kickstart -k system/com.zentrik.collecte-logs\n"
            "kickstart -k system/com.zentrik.collecte-threats\n"
            "kickstart -k system/com.zentrik.collecte-dlp\n"
            "kickstart -k system/com.zentrik.heartbeat\n"
            "kickstart -k system/com.zentrik.sender\n");
}

// Only the final line and the closing blank line are checked; sender is the last label, so its
// failure ends the report.
TEST_F(Services, FailedLineIsStyledWhenForced) {
  seed_all("running");
  make_fail("com.zentrik.sender", 1);
  const RunResult r = inst_.run({"--services", "start"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("  \x1b[1;31m[ERREUR]\x1b[0m com.zentrik.sender echec\n\n")) << r.out;
}

// Stop fails for a job that is not running, for one that is waiting and for one launchd does not
// know. Each failure gets its own line, while the running jobs still stop.
TEST_F(Services, StoppingJobsThatDoNotRunReportsTheirFailure) {
  seed("com.zentrik.collecte-logs", "running");
  seed("com.zentrik.collecte-threats", "not running");
  seed("com.zentrik.collecte-dlp", "waiting");
  seed("com.zentrik.heartbeat", "running");
  // com.zentrik.sender is unknown to launchd.
  const RunResult r = inst_.run({"--services", "stop"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Arret des services Zentrik EDR...\n\n"
            "  [OK] com.zentrik.collecte-logs arret\n"
            "  [ERREUR] com.zentrik.collecte-threats echec\n"
            "  [ERREUR] com.zentrik.collecte-dlp echec\n"
            "  [OK] com.zentrik.heartbeat arret\n"
            "  [ERREUR] com.zentrik.sender echec\n\n");
  // A failed stop leaves the waiting job's state file untouched.
  EXPECT_EQ(state_of("com.zentrik.collecte-dlp"), "waiting\n");
}

TEST_F(Services, StoppedJobsStartAgain) {
  seed_all("running");
  ASSERT_EQ(inst_.run({"--services", "stop"}).status, 0);
  ASSERT_EQ(inst_.run({"--services", "start"}).status, 0);
  const RunResult r = inst_.run({"--services"});
  for (const auto& label : kLabels) {
    EXPECT_NE(r.out.find(label + std::string(35 - label.size(), ' ') + " RUNNING\n"),
              std::string::npos)
        << r.out;
  }
}

// The fake prints its first two arguments and exits 0. Its stdout goes straight to the console, so
// each request's line must come just before the tool's [OK] line for that job. No state is seeded
// because the fake never reads it.
TEST_F(Services, LaunchctlMessagesStayBetweenTheToolsLines) {
  const std::string dir = fake_launchctl("echo \"launchctl: $1 $2\"");
  const RunResult r = inst_.run({"--services", "start"}, Opts().path_first(dir));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Demarrage des services Zentrik EDR...\n\n"
            "launchctl: kickstart system/com.zentrik.collecte-logs\n"
            "  [OK] com.zentrik.collecte-logs demarrage\n"
            "launchctl: kickstart system/com.zentrik.collecte-threats\n"
            "  [OK] com.zentrik.collecte-threats demarrage\n"
            "launchctl: kickstart system/com.zentrik.collecte-dlp\n"
            "  [OK] com.zentrik.collecte-dlp demarrage\n"
            "launchctl: kickstart system/com.zentrik.heartbeat\n"
            "  [OK] com.zentrik.heartbeat demarrage\n"
            "launchctl: kickstart system/com.zentrik.sender\n"
            "  [OK] com.zentrik.sender demarrage\n\n");
}

// A listing where every job answers the same odd way.
struct OddLaunchctlCase {
  // name labels the instance, body is the fake launchctl script, and state is the word the listing
  // must show for every job.
  const char* name;
  const char* body;
  const char* state;
};

class OddLaunchctl : public Services, public ::testing::WithParamInterface<OddLaunchctlCase> {};

// The same state word is expected for all five jobs, because the fake answers each query the same
// way.
TEST_P(OddLaunchctl, ListingShowsTheStateRulesOutcome) {
  const std::string dir = fake_launchctl(GetParam().body);
  const RunResult r = inst_.run({"--services"}, Opts().path_first(dir));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");  // a query's output is never shown
  std::string expected = "Services Zentrik EDR\n\n";
  for (const auto& label : kLabels) {
    expected += "  " + label + std::string(35 - label.size(), ' ') + " " + GetParam().state + "\n";
  }
  EXPECT_EQ(r.out, expected + "\n");
}

// A kill by signal with no output gives NOT FOUND, but a state line printed before the kill still
// counts. Invalid bytes inside the state value give UNKNOWN, while invalid bytes only around a
// valid value keep it. tr deletes every 's' from the random bytes, so the word "state" cannot
// appear by chance.
const OddLaunchctlCase kOddCases[] = {
    {"KilledBySignal", "kill -KILL $$", "NOT FOUND"},
    {"KilledAfterAStateLine", "echo 'state = waiting'; kill -TERM $$", "WAITING"},
    {"InvalidUtf8", "printf '\\377\\376state = \\300\\200running\\n'", "UNKNOWN"},
    {"InvalidUtf8AroundState", "printf '\\377\\tstate = not running\\376\\n'", "STOPPED"},
    {"GarbageAndFailure", "echo 'Bad request.' >&2; head -c 2000 /dev/urandom | tr -d s; exit 64",
     "NOT FOUND"},
    {"SucceedsWithoutState", "echo '{}'", "UNKNOWN"},
};

INSTANTIATE_TEST_SUITE_P(Table, OddLaunchctl, ::testing::ValuesIn(kOddCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers both a launchctl that exists but cannot be executed and no launchctl at all; either way
// every job is NOT FOUND and nothing is printed on stderr.
TEST_F(Services, ListingWithoutLaunchctlShowsNotFound) {
  seed_all("running");
  for (const bool executable : {false, true}) {
    // The Opts conversion yields a RunOptions copy, which the loop then edits directly.
    RunOptions options = Opts().without_stand_ins();
    if (!executable) {
      // A launchctl that is there but cannot be run.
      const std::string dir = fake_launchctl("echo 'state = running'");
      // Read permission only, so the script is found on PATH but cannot be executed.
      fs::permissions(fs::path(dir) / "launchctl", fs::perms::owner_read);
      options.path_dirs = {dir};
    }
    const RunResult r = inst_.run({"--services"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Services Zentrik EDR\n\n"
              "  com.zentrik.collecte-logs           NOT FOUND\n"
              "  com.zentrik.collecte-threats        NOT FOUND\n"
              "  com.zentrik.collecte-dlp            NOT FOUND\n"
              "  com.zentrik.heartbeat               NOT FOUND\n"
              "  com.zentrik.sender                  NOT FOUND\n\n");
  }
}

// Action names are matched case-sensitively: Start and STOP are refused just like reload, with
// status 1, nothing on stdout and the error message on stderr.
TEST_F(Services, UnknownActionRunsNothing) {
  seed_all("running");
  for (const std::string value : {"Start", "STOP", "reload"}) {
    const RunResult r = inst_.run({"--services=" + value});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.out, "") << value;
    EXPECT_EQ(r.err,
              "Erreur: Action inconnue: " + value + ". Utilisez start, stop, restart ou status\n")
        << value;
  }
  // None of the refused actions reached launchctl.
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace zentrik::testing
