/*
 * Tests config_file against independent expectations: the full template byte for byte,
 * update_config on hand-written TOML fragments, config_path_in with and without a file beside the
 * executable, and write_setup_config_at on real files in temporary directories, covering mode,
 * symbolic links, unreadable text, refused rewrites and failed writes. Values that need escaping
 * are read back through the TOML parser, so the tests check what loads, not only what was written.
 */
#include "cli/config_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "blackbox.h"
#include "common/config/formats/toml_library.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file_or_die;
using testing::TempDir;
using testing::write_file;

// The new file's text, written out here independently of the code under test.
constexpr std::string_view kExpectedTemplate = R"([agent]
data_dir = "data"

[logging]
level = "info"
directory = "logs"
console_output = false

[collecte_logs]
enabled = true
interval_seconds = 30
event_logs = ["Security", "System", "Application"]
max_events_per_pull = 5000
output_file = "logs.jsonl"
checkpoint_file = "checkpoint-logs.json"

[collecte_threats]
enabled = true
sigma_enabled = true
sigma_rules_path = "rules/sigma"
yara_enabled = true
yara_rules_path = "rules/yara"
output_file = "threats.jsonl"

[collecte_threats.response]
enabled = false
prevention_enabled = false
min_severity = "critical"
channel_capacity = 128
allowlist_images = ["system", "smss.exe", "csrss.exe", "wininit.exe", "winlogon.exe", "services.exe", "lsass.exe", "svchost.exe", "dwm.exe", "explorer.exe", "conhost.exe", "dllhost.exe", "wmiprvse.exe", "msmpeng.exe", "trustedinstaller.exe", "tiworker.exe", "msiexec.exe", "lsaiso.exe"]
allowlist_paths = ["C:\\Program Files\\Zentrik\\"]

[collecte_threats.network]
aggregation_enabled = true
aggregation_max_entries = 20000
aggregation_interval_buffer_size = 50

[sender]
enabled = true
server_url = "https://h.example/api/edr"
api_key = "k-123"
interval_seconds = 10
batch_size = 100
cursors_file = ".cursors.json"
verify_tls = true
rules_sync_interval_seconds = 3600
)";

// Values that a TOML basic string cannot hold as they are.
const std::string kAwkwardValues[] = {
    "a\"b", "C:\\dir\\", "tab\there", std::string("nul\0byte", 8), "\x1b[31mred", "é€😀 '#", "",
};

// A key that is absent or not a string reads as "<missing>", so a failure shows the difference
// instead of an empty optional.
std::string sender_value(const std::string& text, const char* key) {
  const toml::table table = toml::parse(text);
  return table["sender"][key].value<std::string>().value_or("<missing>");
}

TEST(ConfigTemplate, IsTheFortySixLinesByteForByte) {
  const std::string text = config_template("https://h.example/api/edr", "k-123");
  EXPECT_EQ(text, kExpectedTemplate);
  // The template ends with a line feed, so 46 line feeds mean 46 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 46);
  // Line 31 holds one backslash per doubled one: the value ends with a backslash.
  const toml::table table = toml::parse(text);
  EXPECT_EQ(table["collecte_threats"]["response"]["allowlist_paths"][0].value<std::string>(),
            "C:\\Program Files\\Zentrik\\");
}

TEST(ConfigTemplate, AwkwardValuesLoadBackUnchanged) {
  // The count stays 46 for each value, so none of them, not even the tab, the NUL or the escape
  // character, broke out of its line.
  for (const auto& value : kAwkwardValues) {
    const std::string text = config_template(value, value);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 46) << value;
    EXPECT_EQ(sender_value(text, "server_url"), value);
    EXPECT_EQ(sender_value(text, "api_key"), value);
  }
}

TEST(UpdateConfig, RewritesTheSenderTable) {
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // Besides the two values, the cases pin down the rewrite's other effects: CRLF becomes LF, a
  // final line feed is added, a replaced line loses its indent and trailing comment, header and
  // key names match across case and blanks, a missing table is appended after a blank line when
  // the text is not empty, and neither an array-of-tables header nor a longer key with the same
  // prefix matches.
  const Case cases[] = {
      {"both keys: only those lines change",
       "[agent]\ndata_dir = \"data\"\n\n[sender]\nenabled = true\nserver_url = \"old\"\n"
       "api_key = \"old\"\nbatch_size = 100\n",
       "[agent]\ndata_dir = \"data\"\n\n[sender]\nenabled = true\nserver_url = \"U\"\n"
       "api_key = \"K\"\nbatch_size = 100\n"},
      {"indented line with a comment", "[sender]\n   server_url = \"old\" # prod\napi_key=''\n",
       "[sender]\nserver_url = \"U\"\napi_key = \"K\"\n"},
      {"keys of other tables and comments untouched",
       "[collecte_threats]\nserver_url = \"x\"\n[sender]\n# server_url = \"c\"\nserver_url = "
       "\"o\"\n"
       "api_key = \"o\"\n",
       "[collecte_threats]\nserver_url = \"x\"\n[sender]\n# server_url = \"c\"\nserver_url = "
       "\"U\"\n"
       "api_key = \"K\"\n"},
      {"CRLF and no final line feed", "[sender]\r\nserver_url = \"o\"\r\napi_key = \"o\"",
       "[sender]\nserver_url = \"U\"\napi_key = \"K\"\n"},
      {"missing api_key added after the last non-empty line",
       "[sender]\nserver_url = \"o\"\nverify_tls = true\n\n[agent]\n",
       "[sender]\nserver_url = \"U\"\nverify_tls = true\napi_key = \"K\"\n\n[agent]\n"},
      {"no sender table", "[agent]\ndata_dir = \"data\"\n",
       "[agent]\ndata_dir = \"data\"\n\n[sender]\nserver_url = \"U\"\napi_key = \"K\"\n"},
      {"empty file", "", "[sender]\nserver_url = \"U\"\napi_key = \"K\"\n"},
      {"header with blanks, capitals and a comment",
       "[ Sender ]  # main\nServer_URL = \"o\"\napi_key = \"o\"\n",
       "[ Sender ]  # main\nServer_URL = \"U\"\napi_key = \"K\"\n"},
      {"array of tables is not the sender table", "[[sender]]\napi_key = \"o\"\n",
       "[[sender]]\napi_key = \"o\"\n\n[sender]\nserver_url = \"U\"\napi_key = \"K\"\n"},
      {"longer key names are other keys",
       "[sender]\nserver_url_backup = \"b\"\nserver_url = \"o\"\napi_key = \"o\"\n",
       "[sender]\nserver_url_backup = \"b\"\nserver_url = \"U\"\napi_key = \"K\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_config(c.in, "U", "K"), c.out) << c.name;
}

TEST(UpdateConfig, AwkwardValuesLoadBackUnchanged) {
  // Both keys already exist, so each value takes the replace path rather than the append path.
  const std::string existing = "[sender]\nserver_url = \"o\"\napi_key = \"o\"\n";
  for (const auto& value : kAwkwardValues) {
    const std::string text = update_config(existing, value, value);
    EXPECT_EQ(sender_value(text, "server_url"), value);
    EXPECT_EQ(sender_value(text, "api_key"), value);
  }
}

TEST(ConfigPath, IsBesideTheExecutableOnlyWhenTheFileIsThere) {
  TempDir dir;
  // Compared with the literal rather than the constant, so a change to kFallbackConfigPath shows
  // here.
  EXPECT_EQ(config_path_in(std::nullopt), fs::path("C:\\Program Files\\Zentrik\\config.toml"));
  EXPECT_EQ(config_path_in(dir.path()), fs::path(kFallbackConfigPath));
  // An empty file is enough: only its metadata is checked.
  write_file(dir.path() / "config.toml", "");
  EXPECT_EQ(config_path_in(dir.path()), dir.path() / "config.toml");
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function, which a
  // helper returning mode_t cannot do.
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps the permission bits, setuid, setgid and sticky included, and drops the file-type bits,
  // so 0600 compares directly.
  return st.st_mode & 07777;
}

TEST(WriteSetupConfig, CreatesTheTemplateReadableByItsOwnerOnly) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  auto written = write_setup_config_at(path, "https://h.example/api/edr", "k-123");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, path);
  EXPECT_EQ(read_file_or_die(path), kExpectedTemplate);
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(WriteSetupConfig, RewritesAnExistingFileKeepingItsMode) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  // CRLF text holding api_key only: api_key is rewritten in place and server_url appended after
  // it.
  write_file(path, "[sender]\r\napi_key = \"old\"\r\n");
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(write_setup_config_at(path, "U", "K"));
  EXPECT_EQ(read_file_or_die(path), "[sender]\napi_key = \"K\"\nserver_url = \"U\"\n");
  // The existing file's 0640 survives the replacement; only a new file gets 0600.
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST(WriteSetupConfig, FollowsASymbolicLink) {
  TempDir dir;
  write_file(dir.path() / "real.toml", "[sender]\n");
  fs::create_symlink("real.toml", dir.path() / "config.toml");
  ASSERT_TRUE(write_setup_config_at(dir.path() / "config.toml", "U", "K"));
  // The link stays a link and the new text goes to its target, real.toml.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "config.toml"));
  EXPECT_EQ(read_file_or_die(dir.path() / "real.toml"),
            "[sender]\nserver_url = \"U\"\napi_key = \"K\"\n");
}

TEST(WriteSetupConfig, LeavesTheFileAloneWhenItCannotBeReadAsText) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  // Holds a byte that is not valid UTF-8, so the read fails before anything is written.
  const std::string latin1 = "[sender]\napi_key = \"caf\xe9\"\n";
  write_file(path, latin1);
  auto written = write_setup_config_at(path, "U", "K");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "stream did not contain valid UTF-8");
  // No path context: the reader's error is returned as it is.
  EXPECT_TRUE(written.error().causes().empty());
  EXPECT_EQ(read_file_or_die(path), latin1);

  fs::create_directory(dir.path() / "dir.toml");
  // A directory passes the metadata check, so the read fails instead, with the OS error in the
  // message.
  written = write_setup_config_at(dir.path() / "dir.toml", "U", "K");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().message(), HasSubstr("(os error 21)"));
}

TEST(WriteSetupConfig, RefusesARewriteThatWouldNoLongerParse) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  // The sender table is defined by dotted keys: a [sender] header added below would redefine it.
  const std::string dotted = "sender.server_url = \"o\"\nsender.api_key = \"o\"\n";
  write_file(path, dotted);
  auto written = write_setup_config_at(path, "U", "K");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Impossible d'ecrire " + path.string());
  // The parser's message is the single cause under the path context.
  EXPECT_EQ(written.error().causes().size(), 1u);
  EXPECT_EQ(read_file_or_die(path), dotted);
  // Only config.toml remains in the directory: a refused rewrite leaves no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteSetupConfig, WritesOverAFileThatDidNotParseBefore) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  // This text does not parse, so the check does not apply: server_url is replaced, the stray line
  // kept, and api_key appended after it.
  write_file(path, "[sender]\nserver_url = \nbroken\n");
  ASSERT_TRUE(write_setup_config_at(path, "U", "K"));
  EXPECT_EQ(read_file_or_die(path), "[sender]\nserver_url = \"U\"\nbroken\napi_key = \"K\"\n");
}

TEST(WriteSetupConfig, ReportsAFailedWriteWithThePath) {
  TempDir dir;
  const fs::path path = dir.path() / "missing" / "config.toml";
  // The parent directory does not exist, so the failure comes from the system and is wrapped with
  // the path.
  auto written = write_setup_config_at(path, "U", "K");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Impossible d'ecrire " + path.string());
  ASSERT_EQ(written.error().causes().size(), 1u);
  EXPECT_EQ(written.error().causes()[0], "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zentrik
