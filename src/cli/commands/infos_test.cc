/*
 * Checks the `--infos` pieces on their own: count_files against a temporary directory of tricky
 * names, format_uptime and os_description on fixed inputs, and render_infos on a fully known
 * report in plain and styled form. The RenderInfos fixture turns styling off when each test ends,
 * because the switch is process-wide and later tests expect plain text.
 */
#include "cli/commands/infos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "blackbox.h"
#include "common/base/console.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(CountFiles, CountsEntriesByExactExtension) {
  TempDir dir;
  // Each name probes one rule of count_files: letter case ("b.YAML"), the last-dot choice
  // ("d.yml.bak"), a leading-dot name (".yml"), an empty extension ("e."), an extra character
  // after the extension ("f.yaml~"), and raw bytes before or inside the extension.
  for (const char* name : {"a.yml", "b.YAML", "c.yaml", ".yml", "d.yml.bak", "noext", "e.", "..yml",
                           "f.yaml~", "\xff\xfe.yml", "g.\xffyml", "h.yar"}) {
    testing::write_file(dir.path() / name, "");
  }
  fs::create_directories(dir.path() / "sub.yml");            // a directory counts like a file
  testing::write_file(dir.path() / "sub.yml/deep.yml", "");  // no recursion
  fs::create_symlink("missing-target", dir.path() / "link.yaml");
  // a.yml c.yaml ..yml \xff\xfe.yml sub.yml link.yaml
  EXPECT_EQ(count_files(dir.path(), "yml", "yaml"), 6u);
  // Only "h.yar" matches here. Checking the YARA pair on the same directory shows that only the
  // two extensions passed in are compared.
  EXPECT_EQ(count_files(dir.path(), "yar", "yara"), 1u);
}

TEST(CountFiles, DirectoryThatCannotBeListedCountsZero) {
  TempDir dir;
  testing::write_file(dir.path() / "rules.yar", "");
  // Covers the three ways listing fails: a path that does not exist, a path naming a file, and an
  // empty path. None of them throws.
  EXPECT_EQ(count_files(dir.path() / "missing", "yar", "yara"), 0u);
  EXPECT_EQ(count_files(dir.path() / "rules.yar", "yar", "yara"), 0u);  // not a directory
  EXPECT_EQ(count_files("", "yar", "yara"), 0u);
}

TEST(FormatUptime, WholeDaysHoursAndMinutes) {
  // The last case shows the arithmetic does not overflow. 18446744073709551615 / 86400 =
  // 213503982334601 days with 25215 seconds left, which is 7 hours and 15 seconds, hence 0
  // minutes.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0j 0h 0m"},
      {59, "0j 0h 0m"},
      {60, "0j 0h 1m"},
      {3599, "0j 0h 59m"},
      {3600, "0j 1h 0m"},
      {86399, "0j 23h 59m"},
      {86400, "1j 0h 0m"},
      {90061, "1j 1h 1m"},
      {45 * 86400 + 7 * 3600 + 5 * 60 + 9, "45j 7h 5m"},
      {UINT64_MAX, "213503982334601j 7h 0m"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_uptime(seconds), text) << seconds;
}

TEST(OsDescription, JoinsTheTrimmedNonEmptyLines) {
  // The cases pin trimming of spaces, tabs and a trailing "\r"; the dropping of blank lines; the
  // lossy replacement of an invalid byte; and that a "\r" inside a line stays.
  const std::pair<const char*, const char*> cases[] = {
      {"ProductName:\t\tmacOS\nProductVersion:\t\t14.4.1\nBuildVersion:\t\t23E224\n",
       "ProductName:\t\tmacOS / ProductVersion:\t\t14.4.1 / BuildVersion:\t\t23E224"},
      {"\n  A  \n\n \t\nB \r\n\n", "A / B"},
      {"only", "only"},
      {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
      {"a\rb\n", "a\rb"},
      {"", ""},
      {"\n \n", ""},
  };
  for (const auto& [out, text] : cases) {
    CapturedOutput run;
    run.out = out;
    run.status.code = 1;  // the exit status changes nothing
    EXPECT_EQ(os_description(run), text) << out;
  }
  // Only a failure to run falls back to "macOS"; the empty-output cases above return an empty
  // string instead.
  EXPECT_EQ(os_description(fail("No such file or directory (os error 2)")), "macOS");
}

// A report whose every value is known, for the exact screen.
InfosReport sample_report() {
  InfosReport report;
  // Only hostname, MAC, machine id and platform reach the screen; the fourth value appears nowhere
  // in the expected output.
  report.identity = {"mac-mini", "AA:BB:CC:DD:EE:FF", "unknown", "192.0.2.7", "macos"};
  report.os = "ProductName:\tmacOS / ProductVersion:\t14.4.1";
  // 90061 seconds makes every unit 1, so the screen shows "1j 1h 1m".
  report.uptime_seconds = 90061;
  // Each label carries a different state so that the styled test shows how each state is painted;
  // rendering takes this list as given, in this order.
  report.services = {{"com.zentrik.collecte-logs", "RUNNING"},
                     {"com.zentrik.collecte-threats", "STOPPED"},
                     {"com.zentrik.collecte-dlp", "NOT FOUND"},
                     {"com.zentrik.heartbeat", "WAITING"},
                     {"com.zentrik.sender", "UNKNOWN"}};
  InfosReport::Configuration config;
  config.config_file = "/opt/zentrik/config.toml";
  config.data_dir = "/opt/zentrik/data";
  config.sigma_rules = 12;
  config.yara_rules = 0;
  config.sender.last_logs_send = SendResult{"2026-12-13T04:10:00Z", true, 5, "/logs", "5 envoyes"};
  config.sender.last_threats_send = SendResult{"2026-12-13T04:11:00Z", false, 0, "/t", "HTTP 503"};
  config.sender.last_rules_sync = SyncStatus{"2026-12-13T03:00:00Z", true, 12, 0, "12 regles"};
  config.sender.last_update_check =
      UpdateCheckStatus{"2026-12-13T02:00:00Z", false, "2.0.2", "2.0.2"};
  report.configuration = config;
  return report;
}

class RenderInfos : public ::testing::Test {
 protected:
  // Resets the process-wide styling switch after each test, so a styled test that fails cannot
  // leave colours on for the next one.
  ~RenderInfos() override { set_styling(false); }
};

TEST_F(RenderInfos, PlainScreen) {
  set_styling(false);
  // The version line comes from kToolVersion, so "v2.0.2" here must follow it. The service column
  // is 35 wide: the 25-character "com.zentrik.collecte-logs" is followed by 10 pad spaces and the
  // separator.
  EXPECT_EQ(render_infos(sample_report()),
            "Zentrik EDR Agent\n"
            "\n"
            "  Version: v2.0.2\n"
            "  Hostname: mac-mini\n"
            "  MAC: AA:BB:CC:DD:EE:FF\n"
            "  UUID: unknown\n"
            "  Platform: macos\n"
            "  OS: ProductName:\tmacOS / ProductVersion:\t14.4.1\n"
            "  Uptime: 1j 1h 1m\n"
            "\n"
            "  Services\n"
            "    com.zentrik.collecte-logs           RUNNING\n"
            "    com.zentrik.collecte-threats        STOPPED\n"
            "    com.zentrik.collecte-dlp            NOT FOUND\n"
            "    com.zentrik.heartbeat               WAITING\n"
            "    com.zentrik.sender                  UNKNOWN\n"
            "\n"
            "  Configuration\n"
            "    Config: /opt/zentrik/config.toml\n"
            "    Data dir: /opt/zentrik/data\n"
            "    Rules: Sigma: 12, YARA: 0\n"
            "\n"
            "  Sender Status\n"
            "    Logs: [OK] 2026-12-13T04:10:00Z - 5 envoyes\n"
            "    Threats: [FAIL] 2026-12-13T04:11:00Z - HTTP 503\n"
            "    Rules sync: [OK] 2026-12-13T03:00:00Z - 12 regles\n"
            "    Update: [OK] 2026-12-13T02:00:00Z - v2.0.2 (a jour)\n"
            "\n");
}

TEST_F(RenderInfos, StyledScreen) {
  set_styling(true);
  InfosReport report = sample_report();
  // Turning the rules sync into a failure and marking an update available reaches the FAIL word
  // and the "disponible" branch, which the plain screen does not.
  report.configuration->sender.last_rules_sync->success = false;
  report.configuration->sender.last_update_check->update_available = true;
  report.configuration->sender.last_update_check->latest_version = "2.1.0";
  EXPECT_EQ(
      render_infos(report),
      "\x1b[1;36mZentrik EDR Agent\x1b[0m\n"
      "\n"
      "  \x1b[1mVersion:\x1b[0m \x1b[32mv2.0.2\x1b[0m\n"
      "  \x1b[1mHostname:\x1b[0m mac-mini\n"
      "  \x1b[1mMAC:\x1b[0m AA:BB:CC:DD:EE:FF\n"
      "  \x1b[1mUUID:\x1b[0m unknown\n"
      "  \x1b[1mPlatform:\x1b[0m macos\n"
      "  \x1b[1mOS:\x1b[0m ProductName:\tmacOS / ProductVersion:\t14.4.1\n"
      "  \x1b[1mUptime:\x1b[0m 1j 1h 1m\n"
      "\n"
      "\x1b[1;36m  Services\x1b[0m\n"
      "    com.zentrik.collecte-logs           \x1b[1;32mRUNNING\x1b[0m\n"
      "    com.zentrik.collecte-threats        \x1b[1;31mSTOPPED\x1b[0m\n"
      "    com.zentrik.collecte-dlp            \x1b[1;31mNOT FOUND\x1b[0m\n"
      "    com.zentrik.heartbeat               \x1b[1;31mWAITING\x1b[0m\n"
      "    com.zentrik.sender                  \x1b[1;31mUNKNOWN\x1b[0m\n"
      "\n"
      "\x1b[1;36m  Configuration\x1b[0m\n"
      "    \x1b[1mConfig:\x1b[0m /opt/zentrik/config.toml\n"
      "    \x1b[1mData dir:\x1b[0m /opt/zentrik/data\n"
      "    \x1b[1mRules:\x1b[0m Sigma: 12, YARA: 0\n"
      "\n"
      "\x1b[1;36m  Sender Status\x1b[0m\n"
      "    \x1b[1mLogs:\x1b[0m [\x1b[32mOK\x1b[0m] \x1b[2m2026-12-13T04:10:00Z\x1b[0m - 5 envoyes\n"
      "    \x1b[1mThreats:\x1b[0m [\x1b[31mFAIL\x1b[0m] \x1b[2m2026-12-13T04:11:00Z\x1b[0m - HTTP "
      "503\n"
      "    \x1b[1mRules sync:\x1b[0m [\x1b[31mFAIL\x1b[0m] \x1b[2m2026-12-13T03:00:00Z\x1b[0m - 12 "
      "regles\n"
      "    \x1b[1mUpdate:\x1b[0m [\x1b[32mOK\x1b[0m] \x1b[2m2026-12-13T02:00:00Z\x1b[0m - v2.0.2 "
      "(\x1b[33mv2.1.0 disponible\x1b[0m)\n"
      "\n");
}

TEST_F(RenderInfos, NothingSentAndNoConfiguration) {
  set_styling(false);
  InfosReport report = sample_report();
  // An empty SenderStatus has no sends, no sync and no update check. The block keeps its header
  // and two "Aucun envoi" lines, and nothing follows them.
  report.configuration->sender = SenderStatus{};
  const std::string with_config = render_infos(report);
  EXPECT_TRUE(
      with_config.ends_with("  Sender Status\n"
                            "    Logs: Aucun envoi\n"
                            "    Threats: Aucun envoi\n"
                            "\n"))
      << with_config;

  set_styling(true);
  EXPECT_TRUE(
      render_infos(report).ends_with("    \x1b[1mLogs:\x1b[0m \x1b[2mAucun envoi\x1b[0m\n"
                                     "    \x1b[1mThreats:\x1b[0m \x1b[2mAucun envoi\x1b[0m\n\n"));

  set_styling(false);
  // Without a configuration the screen ends right after the services list and its closing blank
  // line, and the word Configuration appears nowhere.
  report.configuration.reset();
  const std::string without = render_infos(report);
  EXPECT_TRUE(without.ends_with("    com.zentrik.sender                  UNKNOWN\n\n")) << without;
  EXPECT_EQ(without.find("Configuration"), std::string::npos);
}

TEST_F(RenderInfos, UptimeTheSystemWillNotGiveIsUnknown) {
  set_styling(false);
  InfosReport report = sample_report();
  report.uptime_seconds.reset();
  // A missing uptime is rendered as AgentIdentity::kUnknown, which shows here as "unknown".
  EXPECT_NE(render_infos(report).find("\n  Uptime: unknown\n"), std::string::npos);
}

}  // namespace
}  // namespace zentrik
