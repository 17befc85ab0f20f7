// `--infos` on an installation, against the platform stand-ins or small fakes of them.
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox.h"
#include "common/identity.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;

// Placeholder in the expected text that expect_report swaps for the formatted uptime. It must not
// appear anywhere else in a report, or replace_all would rewrite that text too.
constexpr const char* kUptimeMark = "@UPTIME@";

// The system's uptime as the tool reads it (sysinfo, whole seconds), in the report's form.
std::string uptime_now() {
  // The struct is zero-initialised, so a failed sysinfo call gives an uptime of 0 instead of
  // garbage, and the EXPECT below records the failure.
  struct sysinfo info {};
  EXPECT_EQ(::sysinfo(&info), 0);
  // Seconds are dropped and the rest is split into days ("j"), hours and minutes. For example,
  // 90061 s gives 90061/86400 = 1 day, then 90061%86400/3600 = 1 h, then 90061%3600/60 = 1 m, so
  // the result is "1j 1h 1m".
  const long s = info.uptime;
  return std::to_string(s / 86400) + "j " + std::to_string(s % 86400 / 3600) + "h " +
         std::to_string(s % 3600 / 60) + "m";
}

// Takes `text` by value, so the caller's string is left unchanged and the rewritten copy is
// returned.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Each new search starts just past the inserted replacement. A `to` that contains `from` is
  // therefore not matched again, and the loop moves steadily rightward.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The sender status used by most tests. It has two send records (one succeeded, one failed), a
// rules sync and an update check. It also has a null record and an unrelated member, and the
// expected reports show neither of them.
constexpr const char* kStatusJson = R"({
  "last_logs_send": {"timestamp": "2026-12-13T04:10:00Z", "success": true, "count": 250,
                     "endpoint": "/api/edr/logs", "message": "250 evenements envoyes"},
  "last_threats_send": {"timestamp": "2026-12-13T04:10:05Z", "success": false, "count": 3,
                        "endpoint": "/api/edr/threats", "message": "HTTP 503 Service Unavailable"},
  "last_rules_sync": {"timestamp": "2026-12-13T03:00:00Z", "success": true, "sigma_count": 42,
                      "yara_count": 7, "message": "Regles synchronisees"},
  "last_update_check": {"timestamp": "2026-12-13T02:00:00Z", "update_available": true,
                        "current_version": "2.0.2", "latest_version": "2.1.0"},
  "last_quarantine_send": null,
  "agent_build": {"commit": "abc", "flags": [1, 2, 3]}
})";

// An installation with config.toml, rules, the sender's status and five seeded jobs.
class Infos : public ::testing::Test {
 protected:
  // Rebuilt for each test. The config gives relative data and rule paths, which the reports
  // resolve under the installation directory.
  Infos() {
    inst_.write("config.toml",
                "[agent]\ndata_dir = \"data\"\n\n[collecte_threats]\n"
                "sigma_rules_path = \"rules/sigma\"\nyara_rules_path = \"rules/yara\"\n");
    // Of these four names the reports expect a Sigma count of 2 (a.yml and c.yaml). The upper-case
    // extension and the bare ".yml" dot-file are not counted.
    for (const char* name : {"a.yml", "b.YAML", "c.yaml", ".yml"}) {
      inst_.write(fs::path("rules/sigma") / name, "title: t\n");
    }
    // The same rule file is written under three names. Together with the directory created below,
    // the YARA folder holds four entries, and the reports expect a count of 3.
    for (const char* name : {"m.yar", "n.yara", "notes.txt"}) {
      inst_.write(fs::path("rules/yara") / name, "rule r { condition: false }\n");
    }
    fs::create_directories(inst_.dir() / "rules/yara/x.yar");
    // The status file sits in the configured data directory. The environment-override test
    // confirms the lookup follows that directory.
    inst_.write("data/sender_status.json", kStatusJson);
    // Four labels are seeded and the report lists five, so the unseeded one shows NOT FOUND. The
    // expected states map "running" to RUNNING, "not running" to STOPPED and "waiting" to WAITING.
    seed("com.zentrik.collecte-logs", "running");
    seed("com.zentrik.collecte-threats", "not running");
    seed("com.zentrik.collecte-dlp", "waiting");
    seed("com.zentrik.sender", "running");
  }

  // One file per label under .launchd, named after the label and holding the state and a newline.
  void seed(const std::string& label, const std::string& state) const {
    inst_.write(fs::path(".launchd") / label, state + "\n");
  }

  // A directory holding a fake `name` made of the shell `body`, to put first on PATH.
  std::string fake(const std::string& name, const std::string& body) {
    // Every fake goes into the single fakes_ directory, so reusing a name overwrites the earlier
    // script. OddSwVersOutputIsShownAsPrinted relies on this for each case.
    const fs::path script = fakes_.path() / name;
    write_file(script, "#!/bin/sh\n" + body + "\n");
    // Gives read, write and execute to the owner only. Without the execute bit the script could
    // not be run from PATH.
    fs::permissions(script, fs::perms::owner_all);
    // Returns the directory rather than the script, ready for path_first.
    return fakes_.path().string();
  }

  // Runs --infos and checks the whole output against `expected`, whose kUptimeMark stands for
  // the uptime: the system's value before or after the run (a minute may turn meanwhile).
  void expect_report(const RunOptions& options, const std::string& expected) const {
    // The uptime is sampled on both sides of the run, and the tool reads it somewhere in between.
    // If a minute boundary passes meanwhile, one of the two strings still matches.
    const std::string before = uptime_now();
    const RunResult r = inst_.run({"--infos"}, options);
    const std::string after = uptime_now();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The after-form is asserted only when the before-form misses. A failure message therefore
    // shows the second comparison.
    if (r.out != replace_all(expected, kUptimeMark, before)) {
      EXPECT_EQ(r.out, replace_all(expected, kUptimeMark, after));
    }
  }

  // The lines that come from the host, as the tool finds them.
  static std::string host_lines(const std::string& bold_on, const std::string& off) {
    // Each line is a two-space indent, the label wrapped in bold_on/off, a space and the value.
    // With empty strings it reduces to "  Hostname: x".
    auto line = [&](const std::string& label, const std::string& value) {
      return "  " + bold_on + label + off + " " + value + "\n";
    };
    // Computed in the test process with the same identity helpers and root "/", so the expected
    // values follow whichever host runs the test. Platform is the fixed "macos".
    return line("Hostname:", host_name()) + line("MAC:", hardware_address("/")) +
           line("UUID:", machine_identifier("/")) + line("Platform:", "macos");
  }

  std::string config_file() const { return (inst_.dir() / "config.toml").string(); }
  std::string data_dir() const { return (inst_.dir() / "data").string(); }

  Installation inst_;
  TempDir fakes_;
};

// The expected OS value: the three lines of the default sw_vers output, joined with " / ".
constexpr const char* kSwVers =
    "ProductName:\t\tmacOS / ProductVersion:\t\t14.4.1 / BuildVersion:\t\t23E224";

// NO_COLOR=1 gives plain text. The update line combines current_version and latest_version because
// update_available is true, and the null quarantine record produces no line.
TEST_F(Infos, PlainReport) {
  expect_report(Opts().env({"NO_COLOR=1"}),
                "Zentrik EDR Agent\n"
                "\n"
                "  Version: v2.0.2\n" +
                    host_lines("", "") + "  OS: " + kSwVers + "\n" + "  Uptime: " + kUptimeMark +
                    "\n"
                    "\n"
                    "  Services\n"
                    "    com.zentrik.collecte-logs           RUNNING\n"
                    "    com.zentrik.collecte-threats        STOPPED\n"
                    "    com.zentrik.collecte-dlp            WAITING\n"
                    "    com.zentrik.heartbeat               NOT FOUND\n"
                    "    com.zentrik.sender                  RUNNING\n"
                    "\n"
                    "  Configuration\n"
                    "    Config: " +
                    config_file() + "\n" + "    Data dir: " + data_dir() + "\n" +
                    "    Rules: Sigma: 2, YARA: 3\n"
                    "\n"
                    "  Sender Status\n"
                    "    Logs: [OK] 2026-12-13T04:10:00Z - 250 evenements envoyes\n"
                    "    Threats: [FAIL] 2026-12-13T04:10:05Z - HTTP 503 Service Unavailable\n"
                    "    Rules sync: [OK] 2026-12-13T03:00:00Z - Regles synchronisees\n"
                    "    Update: [OK] 2026-12-13T02:00:00Z - v2.0.2 (v2.1.0 disponible)\n"
                    "\n");
}

// Both variables are set and styled output is still expected, so CLICOLOR_FORCE wins over
// NO_COLOR.
TEST_F(Infos, StyledReport) {
  // ANSI sequences: bold, reset, and bold cyan for headings. In the report only RUNNING is bold
  // green, while STOPPED, WAITING and NOT FOUND share bold red.
  const std::string b = "\x1b[1m", o = "\x1b[0m", heading = "\x1b[1;36m";
  expect_report(
      Opts().env({"CLICOLOR_FORCE=1", "NO_COLOR=1"}),
      heading + "Zentrik EDR Agent" + o + "\n\n  " + b + "Version:" + o +
          " \x1b[32mv2.0.2\x1b[0m\n" + host_lines(b, o) + "  " + b + "OS:" + o + " " + kSwVers +
          "\n  " + b + "Uptime:" + o + " " + kUptimeMark + "\n\n" + heading + "  Services" + o +
          "\n"
          "    com.zentrik.collecte-logs           \x1b[1;32mRUNNING\x1b[0m\n"
          "    com.zentrik.collecte-threats        \x1b[1;31mSTOPPED\x1b[0m\n"
          "    com.zentrik.collecte-dlp            \x1b[1;31mWAITING\x1b[0m\n"
          "    com.zentrik.heartbeat               \x1b[1;31mNOT FOUND\x1b[0m\n"
          "    com.zentrik.sender                  \x1b[1;32mRUNNING\x1b[0m\n"
          "\n" +
          heading + "  Configuration" + o + "\n    " + b + "Config:" + o + " " + config_file() +
          "\n    " + b + "Data dir:" + o + " " + data_dir() + "\n    " + b + "Rules:" + o +
          " Sigma: 2, YARA: 3\n\n" + heading + "  Sender Status" + o + "\n    " + b + "Logs:" + o +
          " [\x1b[32mOK\x1b[0m] \x1b[2m2026-12-13T04:10:00Z\x1b[0m - 250 evenements "
          "envoyes\n    " +
          b + "Threats:" + o +
          " [\x1b[31mFAIL\x1b[0m] \x1b[2m2026-12-13T04:10:05Z\x1b[0m - HTTP 503 Service "
          "Unavailable\n    " +
          b + "Rules sync:" + o +
          " [\x1b[32mOK\x1b[0m] \x1b[2m2026-12-13T03:00:00Z\x1b[0m - Regles "
          "synchronisees\n    " +
          b + "Update:" + o +
          " [\x1b[32mOK\x1b[0m] \x1b[2m2026-12-13T02:00:00Z\x1b[0m - v2.0.2 "
          "(\x1b[33mv2.1.0 disponible\x1b[0m)\n\n");
}

// Everything above the Configuration block, plain, for the runs below that change only the rest.
std::string services_tail(const std::string& states) { return "\n  Services\n" + states + "\n"; }

// Neither a syntax error nor a mistyped value fails the run. Stderr stays empty and the report
// stops after Services.
TEST_F(Infos, ConfigurationThatDoesNotLoadLeavesItsBlocksOut) {
  // An unclosed table header, and a string where a number is expected.
  for (const char* broken : {"[agent\n", "[collecte_logs]\ninterval_seconds = \"often\"\n"}) {
    inst_.write("config.toml", broken);
    const RunResult r = inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(r.status, 0) << broken;
    EXPECT_EQ(r.err, "") << broken;
    // Requiring the output to end with the Services block proves that no Sender Status block
    // follows either.
    EXPECT_TRUE(
        r.out.ends_with(services_tail("    com.zentrik.collecte-logs           RUNNING\n"
                                      "    com.zentrik.collecte-threats        STOPPED\n"
                                      "    com.zentrik.collecte-dlp            WAITING\n"
                                      "    com.zentrik.heartbeat               NOT FOUND\n"
                                      "    com.zentrik.sender                  RUNNING\n")))
        << r.out;
    // Rules out a Configuration block anywhere earlier in the output as well.
    EXPECT_EQ(r.out.find("Configuration"), std::string::npos) << r.out;
  }
}

// With the macOS programs unavailable, the OS line falls back to the bare "macOS", every service
// reads NOT FOUND and the run still exits 0.
TEST_F(Infos, WithoutTheMacProgramsOsIsMacosAndServicesAreNotFound) {
  const RunResult r = inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"}).without_stand_ins());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n  OS: macOS\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    com.zentrik.collecte-logs           NOT FOUND\n"
                       "    com.zentrik.collecte-threats        NOT FOUND\n"
                       "    com.zentrik.collecte-dlp            NOT FOUND\n"
                       "    com.zentrik.heartbeat               NOT FOUND\n"
                       "    com.zentrik.sender                  NOT FOUND\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Infos, OddSwVersOutputIsShownAsPrinted) {
  // The body of the fake sw_vers, and the exact OS line the report must show for it.
  struct Case {
    const char* body;
    const char* os_line;
  };
  // Per line, leading and trailing blanks (carriage return included) are trimmed and blank lines
  // are dropped. The remaining lines are joined with " / ", and a non-UTF-8 byte becomes U+FFFD.
  // The exit status, a signal or an early close never fail the run, and no output leaves an empty
  // value.
  const Case cases[] = {
      // Fails, with blank lines, trailing blanks and a byte that is not UTF-8.
      {"printf '\\n  ProductName:\\tmacOS  \\n\\n\\t\\nProductVersion:\\t15.\\377 \\r\\n'; exit 3",
       "  OS: ProductName:\tmacOS / ProductVersion:\t15.\xEF\xBF\xBD\n"},
      // Dies by a signal after printing a part.
      {"printf 'ProductName: macOS\\n'; kill -9 $$", "  OS: ProductName: macOS\n"},
      // Prints nothing and fails.
      {"exit 1", "  OS: \n"},
      // Closes its output early and goes on a little.
      {"exec >&-; exit 0", "  OS: \n"},
  };
  for (const Case& c : cases) {
    const std::string dir = fake("sw_vers", c.body);
    // path_first puts the fakes directory ahead on PATH, so the tool runs this script as sw_vers.
    const RunResult r = inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"}).path_first(dir));
    EXPECT_EQ(r.status, 0) << c.body;
    // The OS line is anchored between the Platform and Uptime lines, which checks that it is whole
    // and in its place.
    EXPECT_NE(r.out.find("  Platform: macos\n" + std::string(c.os_line) + "  Uptime: "),
              std::string::npos)
        << c.body << "\n"
        << r.out;
  }
}

// With only an update record, Logs and Threats still print "Aucun envoi", the Rules sync line is
// left out and Update is shown.
TEST_F(Infos, OnlyAnUpdateCheckInTheStatusFile) {
  inst_.write(
      "data/sender_status.json",
      R"({"last_update_check": {"timestamp": "2026-12-01T08:00:00Z", "update_available": true,)"
      R"( "current_version": "2.0.2", "latest_version": "2.0.3"}})");
  const RunResult r = inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_TRUE(
      r.out.ends_with("  Sender Status\n"
                      "    Logs: Aucun envoi\n"
                      "    Threats: Aucun envoi\n"
                      "    Update: [OK] 2026-12-01T08:00:00Z - v2.0.2 (v2.0.3 disponible)\n"
                      "\n"))
      << r.out;
}

// Each content must count as unusable as a whole. Even when part of it parses, only the two "Aucun
// envoi" lines appear, with nothing on stderr.
TEST_F(Infos, UnusableStatusFilesShowNothingSent) {
  const std::string nothing_sent =
      "  Sender Status\n"
      "    Logs: Aucun envoi\n"
      "    Threats: Aucun envoi\n"
      "\n";
  // Covers empty and blank files, a non-UTF-8 file, a truncated file and one nested 100000 deep.
  // It also covers a key given twice (though both are null) and a valid object followed by a
  // second one. The last is 8 MB with a record that lacks count, endpoint and message.
  const std::string contents[] = {
      "",
      " \n",
      std::string("\x00\x01\xff\xfe binary", 11),
      std::string(kStatusJson).substr(0, 200),                                   // truncated
      "{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",  // deeply nested
      "{\"last_logs_send\": null, \"last_logs_send\": null}",                    // repeated key
      std::string(kStatusJson) + "\n{}",                                         // a second value
      // large: a long unknown member beside an incomplete record
      "{\"padding\": \"" + std::string(8'000'000, 'x') +
          "\", \"last_logs_send\": {\"timestamp\": \"t\", \"success\": true}}",
  };
  for (const std::string& content : contents) {
    inst_.write("data/sender_status.json", content);
    const RunResult r = inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Only the first 80 bytes of the content are printed, so the 8 MB case keeps a failure message
    // readable.
    EXPECT_TRUE(r.out.ends_with(nothing_sent)) << content.substr(0, 80) << "\n" << r.out;
  }
  fs::remove(inst_.dir() / "data/sender_status.json");
  // A directory at the file's path must also read as nothing sent.
  fs::create_directories(inst_.dir() / "data/sender_status.json");  // a directory in its place
  EXPECT_TRUE(inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"})).out.ends_with(nothing_sent));
}

TEST_F(Infos, MissingRulesDirectoriesCountZeroAndDefaultsApplyWithoutConfigFile) {
  // Both are removed, so the counts come from missing directories and the settings from defaults.
  // The expected Data dir is still the installation's data directory.
  fs::remove_all(inst_.dir() / "rules");
  fs::remove(inst_.dir() / "config.toml");
  const RunResult r = inst_.run({"--infos"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(r.status, 0);
  // Without config.toml the built-in defaults load, and the Config line names the fallback path.
  EXPECT_NE(r.out.find("  Configuration\n"
                       "    Config: C:\\Program Files\\Zentrik\\config.toml\n"
                       "    Data dir: " +
                       data_dir() + "\n" + "    Rules: Sigma: 0, YARA: 0\n"),
            std::string::npos)
      << r.out;
}

// Overrides use EDR__SECTION__KEY names. The Sigma path moves to three empty files (empty content
// still counts), while YARA stays on the configured folder and keeps its count of 3.
TEST_F(Infos, RulesAndDataDirectoriesFromTheEnvironment) {
  TempDir elsewhere;
  write_file(elsewhere.path() / "sigma/r1.yml", "");
  write_file(elsewhere.path() / "sigma/r2.yaml", "");
  write_file(elsewhere.path() / "sigma/r3.yml", "");
  const RunResult r =
      inst_.run({"--infos"}, Opts().env({"NO_COLOR=1",
                                         "EDR__COLLECTE_THREATS__SIGMA_RULES_PATH=" +
                                             (elsewhere.path() / "sigma").string(),
                                         "EDR__AGENT__DATA_DIR=" + elsewhere.path().string()}));
  EXPECT_NE(r.out.find("    Data dir: " + elsewhere.path().string() + "\n" +
                       "    Rules: Sigma: 3, YARA: 3\n"),
            std::string::npos)
      << r.out;
  // The status file is looked for in that data directory, which has none.
  EXPECT_TRUE(r.out.ends_with("    Logs: Aucun envoi\n    Threats: Aucun envoi\n\n")) << r.out;
}

}  // namespace
}  // namespace zentrik::testing
