/*
 * Checks the configuration record against an independently written table of defaults, and checks
 * how loading resolves paths and finds the configuration file. `rendered` turns a record into a
 * map from dotted key to written value, so two records compare key by key. With no sources,
 * loading prefixes the four directory keys with the executable's directory. `find_config_path_in`
 * returns the installation's `config` base only when `config.toml` exists beside the executable.
 * The last two tests change the working directory and the environment, which are shared by the
 * whole process, so they restore both before asserting.
 */
#include "common/config/app_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "blackbox.h"
#include "config_test_util.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using config::testing::rendered;
using ::testing::ElementsAre;

// The built-in defaults, written independently of the record's initialisers.
const std::map<std::string, std::string>& expected_defaults() {
  // Values are in rendered form: strings quoted, lists bracketed, and "absent" for a hostname that
  // has no value. The map is built on first call and reused by every test.
  static const std::map<std::string, std::string> kDefaults = {
      {"agent.hostname", "absent"},
      {"agent.data_dir", R"("data")"},
      {"logging.level", R"("info")"},
      {"logging.directory", R"("logs")"},
      {"logging.console_output", "true"},
      {"collecte_logs.enabled", "true"},
      {"collecte_logs.interval_seconds", "30"},
      {"collecte_logs.event_logs", R"(["Security", "System", "Application"])"},
      {"collecte_logs.max_events_per_pull", "5000"},
      {"collecte_logs.output_file", R"("logs.jsonl")"},
      {"collecte_logs.checkpoint_file", R"("checkpoint-logs.json")"},
      {"collecte_threats.enabled", "true"},
      {"collecte_threats.sigma_enabled", "true"},
      {"collecte_threats.sigma_rules_path", R"("rules/sigma")"},
      {"collecte_threats.yara_enabled", "true"},
      {"collecte_threats.yara_rules_path", R"("rules/yara")"},
      {"collecte_threats.output_file", R"("threats.jsonl")"},
      {"collecte_threats.response.enabled", "false"},
      {"collecte_threats.response.prevention_enabled", "false"},
      {"collecte_threats.response.min_severity", R"("critical")"},
      {"collecte_threats.response.channel_capacity", "128"},
      {"collecte_threats.response.allowlist_images", "[]"},
      {"collecte_threats.response.allowlist_paths",
       R"(["C:\Windows\", "C:\Program Files\", "C:\Program Files (x86)\"])"},
      {"collecte_threats.network.aggregation_enabled", "true"},
      {"collecte_threats.network.aggregation_max_entries", "20000"},
      {"collecte_threats.network.aggregation_interval_buffer_size", "50"},
      {"sender.enabled", "true"},
      {"sender.server_url", R"("https://localhost")"},
      {"sender.api_key", R"("")"},
      {"sender.interval_seconds", "10"},
      {"sender.batch_size", "100"},
      {"sender.cursors_file", R"(".cursors.json")"},
      {"sender.verify_tls", "true"},
      {"sender.rules_sync_interval_seconds", "3600"},
      {"sender.enforce_command_signature", "false"},
      {"patch_management.enabled", "false"},
      {"patch_management.scan_interval_seconds", "3600"},
      {"patch_management.auto_deploy", "false"},
      {"patch_management.severity_threshold", R"("critical")"},
      {"collecte_dlp.enabled", "false"},
      {"collecte_dlp.usb_enabled", "true"},
      {"collecte_dlp.usb_poll_seconds", "5"},
      {"collecte_dlp.decision_timeout_seconds", "300"},
      {"collecte_dlp.events_file", R"("dlp_events.jsonl")"},
      {"collecte_dlp.ignore_extensions", "[]"},
      {"collecte_dlp.cloud_folders",
       R"(["OneDrive", "Dropbox", "MEGA", "MEGAsync", "Google Drive"])"},
      {"collecte_dlp.network.enabled", "false"},
      {"collecte_dlp.network.blocked_domains", "[]"},
      {"collecte_dlp.network.ipv6_block", "true"},
      {"collecte_dlp.network.disable_browser_doh", "true"},
      {"collecte_dlp.network.dns_probe_enabled", "true"},
      {"collecte_dlp.network.dns_probe_sample_size", "10"},
      {"collecte_dlp.network.dns_probe_interval_seconds", "600"},
      {"rmm.inventory_enabled", "false"},
      {"rmm.file_transfer_enabled", "false"},
      {"rmm.script_exec_enabled", "false"},
      {"rmm.remote_desktop_enabled", "false"},
  };
  return kDefaults;
}

TEST(AppConfigDefaults, RecordHoldsEveryDefault) {
  // The table is written by hand, so changing an initialiser in the record means changing the
  // matching entry here as well.
  EXPECT_EQ(rendered(AppConfig{}), expected_defaults());
}

TEST(AppConfigDefaults, LoadWithoutSourcesGivesDefaultsWithDirectoriesResolved) {
  testing::TempDir dir;
  // The empty environment, no managed source and a base path that does not exist in the temp
  // directory leave only the built-in layer. A fixed `exe_dir` makes the resolved paths
  // predictable.
  auto config = AppConfig::load_from({.base_path = dir.path() / "config",
                                      .environment = {},
                                      .managed = std::nullopt,
                                      .exe_dir = "/opt/edr"});
  ASSERT_TRUE(config.has_value()) << config.error().message();
  auto expected = expected_defaults();
  // Only these four keys gain the prefix; file names such as `logs.jsonl` stay relative, as the
  // test below checks.
  expected["agent.data_dir"] = R"("/opt/edr/data")";
  expected["logging.directory"] = R"("/opt/edr/logs")";
  expected["collecte_threats.sigma_rules_path"] = R"("/opt/edr/rules/sigma")";
  expected["collecte_threats.yara_rules_path"] = R"("/opt/edr/rules/yara")";
  EXPECT_EQ(rendered(*config), expected);
}

// One resolution case: the configured value, the base directory, and the text expected afterwards.
struct ResolveCase {
  std::string configured;
  std::string base;
  std::string expected;
};

class ResolvePaths : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePaths, DataDirAgainstBase) {
  AppConfig config;
  config.agent.data_dir = GetParam().configured;
  config.resolve_paths_against(GetParam().base);
  EXPECT_EQ(config.agent.data_dir.string(), GetParam().expected);
}

// An absolute path is kept as it is, a relative one is joined to the base, ".." is not normalised
// away, and an empty base leaves the value unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePaths,
    ::testing::Values(ResolveCase{"/var/edr/data", "/opt/edr", "/var/edr/data"},
                      ResolveCase{"var/data", "/opt/edr", "/opt/edr/var/data"},
                      ResolveCase{"../shared/data", "/opt/edr", "/opt/edr/../shared/data"},
                      ResolveCase{"data", "", "data"}));

TEST(ResolvePathsAll, OnlyTheFourDirectoryKeysChange) {
  AppConfig config;
  config.resolve_paths_against("/opt/edr");
  EXPECT_EQ(config.agent.data_dir, fs::path("/opt/edr/data"));
  EXPECT_EQ(config.logging.directory, fs::path("/opt/edr/logs"));
  EXPECT_EQ(config.collecte_threats.sigma_rules_path, fs::path("/opt/edr/rules/sigma"));
  EXPECT_EQ(config.collecte_threats.yara_rules_path, fs::path("/opt/edr/rules/yara"));
  EXPECT_EQ(config.collecte_logs.output_file, "logs.jsonl");
  EXPECT_EQ(config.sender.cursors_file, ".cursors.json");
  EXPECT_EQ(config.collecte_dlp.events_file, "dlp_events.jsonl");
}

// The public entry resolves against `exe_dir()`, which is absolute, so the result is absolute too.
TEST(ResolvePathsAll, PublicEntryUsesExecutableDirectory) {
  AppConfig config;
  config.resolve_paths();
  EXPECT_EQ(config.agent.data_dir, AppConfig::exe_dir() / "data");
  EXPECT_TRUE(config.agent.data_dir.is_absolute());
}

TEST(ExeDir, IsTheDirectoryOfThisTestProgram) {
  // On Linux, /proc/self/exe is a symlink to the running program, so its parent is the directory
  // this test compares against.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(AppConfig::exe_dir(), self.parent_path());
}

TEST(FindConfigPath, InstallationDirectoryWhenItHoldsConfigToml) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "config.toml", "");
  // The result is the base without an extension, inside the directory that holds `config.toml`.
  EXPECT_EQ(AppConfig::find_config_path_in(dir.path()), dir.path() / "config");
}

TEST(FindConfigPath, RelativeConfigOtherwise) {
  testing::TempDir dir;
  // Another format beside the executable does not count: only config.toml marks the
  // installation's configuration.
  testing::write_file(dir.path() / "config.yaml", "");
  EXPECT_EQ(AppConfig::find_config_path_in(dir.path()), fs::path("config"));
  // An empty directory and a directory that does not exist both fall back to the relative
  // `config`.
  EXPECT_EQ(AppConfig::find_config_path_in(""), fs::path("config"));
  EXPECT_EQ(AppConfig::find_config_path_in(dir.path() / "missing"), fs::path("config"));
}

TEST(FindConfigPath, DirectoryNamedConfigTomlCounts) {
  // The file is found by its metadata alone, as the loader then decides what it can read.
  testing::TempDir dir;
  // A directory named `config.toml` satisfies the existence test just as a file does.
  fs::create_directory(dir.path() / "config.toml");
  EXPECT_EQ(AppConfig::find_config_path_in(dir.path()), dir.path() / "config");
}

TEST(FindConfigPath, PublicEntryLooksBesideThisProgram) {
  const fs::path exe_dir = AppConfig::exe_dir();
  // The expectation uses the same condition as the code, so the test holds whether or not the
  // build directory contains a `config.toml`.
  const fs::path expected =
      fs::exists(exe_dir / "config.toml") ? exe_dir / "config" : fs::path("config");
  EXPECT_EQ(AppConfig::find_config_path(), expected);
}

TEST(AppConfigRecord, ListsKeepTheirOrder) {
  const AppConfig config;
  // The list defaults must come back in declaration order, not sorted.
  EXPECT_THAT(config.collecte_logs.event_logs, ElementsAre("Security", "System", "Application"));
  EXPECT_THAT(config.collecte_threats.response.allowlist_paths,
              ElementsAre("C:\\Windows\\", "C:\\Program Files\\", "C:\\Program Files (x86)\\"));
}

}  // namespace
}  // namespace zentrik

namespace zentrik {
namespace {

// Runs the body in `dir` as the working directory, and puts the previous one back.
class WorkingDirectory {
 public:
  // The previous directory is saved before changing, so the destructor can return to it.
  explicit WorkingDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  // The working directory belongs to the whole process, so it must be put back before other tests
  // run.
  ~WorkingDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(AppConfigLoad, ReadsWorkingDirectoryFileAndProcessEnvironment) {
  // A `config.toml` beside the program would be chosen over the working directory's file, and the
  // test would then read the wrong file.
  if (fs::exists(AppConfig::exe_dir() / "config.toml")) {
    GTEST_SKIP() << "a config.toml beside the test program takes precedence";
  }
  testing::TempDir dir;
  testing::write_file(dir.path() / "config.toml",
                      "[logging]\nlevel = \"from-file\"\n[sender]\nbatch_size = 100\n");
  ::setenv("EDR__SENDER__BATCH_SIZE", "250", 1);
  // `Result` is first given a failure so that it can be declared outside the scope that changes
  // the directory.
  Result<AppConfig> config = fail("not loaded");
  {
    WorkingDirectory cwd(dir.path());
    config = AppConfig::load();
  }
  ::unsetenv("EDR__SENDER__BATCH_SIZE");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->logging.level, "from-file");
  EXPECT_EQ(config->sender.batch_size, 250u);
  // Paths resolve against the executable's directory, not the working directory that supplied the
  // file.
  EXPECT_EQ(config->agent.data_dir, AppConfig::exe_dir() / "data");
}

TEST(AppConfigLoad, ErrorNamesTheFileRelativeToTheWorkingDirectory) {
  if (fs::exists(AppConfig::exe_dir() / "config.toml")) {
    GTEST_SKIP() << "a config.toml beside the test program takes precedence";
  }
  testing::TempDir dir;
  // "ten" is neither a boolean word nor decimal digits, so converting it to an unsigned integer
  // fails.
  testing::write_file(dir.path() / "config.toml", "[sender]\nbatch_size = \"ten\"\n");
  Result<AppConfig> config = fail("not loaded");
  {
    WorkingDirectory cwd(dir.path());
    config = AppConfig::load();
  }
  ASSERT_FALSE(config.has_value());
  // The origin is the file's path relative to the working directory, and it is added after the
  // key.
  EXPECT_EQ(config.error().message(),
            "invalid type: string \"ten\", expected an integer for key `sender.batch_size` in "
            "config.toml");
}

}  // namespace
}  // namespace zentrik
