// The whole load: layers, merge, file search, conversion and the loader's messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "blackbox.h"
#include "common/config/app_config.h"
#include "common/config/file_source.h"
#include "config_test_util.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using config::testing::rendered;
using managed_config::ManagedConfig;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A managed overlay with the two connection settings that the load applies.
ManagedConfig managed(std::optional<std::string> server_url, std::optional<std::string> api_key) {
  // Only the two connection settings are filled. Every other overlay field keeps its default,
  // which is what the load ignores anyway.
  ManagedConfig out;
  out.server_url = std::move(server_url);
  out.api_key = std::move(api_key);
  return out;
}

// A configuration directory with files beside the base path "config".
class LoaderTest : public ::testing::Test {
 protected:
  // Writes a file by bare name into this test's directory, beside the "config" base path that load
  // searches from.
  void write(const std::string& name, std::string_view content) {
    testing::write_file(dir_.path() / name, content);
  }

  // Loads with this test's directory as the base, the given environment entries and optional
  // overlay, and "/opt/edr" as exe_dir, so relative directories in any result resolve under
  // "/opt/edr".
  Result<AppConfig> load(std::vector<std::string> environment = {},
                         std::optional<ManagedConfig> managed = std::nullopt) {
    return AppConfig::load_from({.base_path = dir_.path() / "config",
                                 .environment = std::move(environment),
                                 .managed = std::move(managed),
                                 .exe_dir = "/opt/edr"});
  }

  // The file as the loader's messages name it, relative to the working directory.
  std::string shown(const std::string& name) {
    // Messages name a file relative to the working directory at load time, so expected texts are
    // built with the same display_path call instead of hard-coding a path.
    return config::display_path(dir_.path() / name, fs::current_path());
  }

  // A fresh temporary directory for each test, so files written by one test never reach another's
  // load.
  testing::TempDir dir_;
};

// ---- layers and precedence ----

struct LayerCase {
  // Used as the test name suffix by the generator at the end of the instantiation.
  std::string name;
  std::string toml;  // config.toml, none when empty
  std::vector<std::string> environment;
  std::optional<ManagedConfig> managed;
  std::map<std::string, std::string> expected;  // key -> rendered value
};

// Combines the directory fixture with a LayerCase parameter.
class LayerPrecedence : public LoaderTest, public ::testing::WithParamInterface<LayerCase> {};

// Checks only the keys the case lists. all.at throws if a listed key is not rendered at all, which
// also fails the test.
TEST_P(LayerPrecedence, HighestLayerWins) {
  const LayerCase& c = GetParam();
  if (!c.toml.empty()) write("config.toml", c.toml);
  auto config = load(c.environment, c.managed);
  ASSERT_TRUE(config.has_value()) << config.error().message();
  const auto all = rendered(*config);
  for (const auto& [key, value] : c.expected) EXPECT_EQ(all.at(key), value) << key;
}

// Sets three of the sender keys. interval_seconds is left out on purpose, so FileOverDefaults can
// check that it keeps its default of 10 while the file's keys win.
const std::string kFileSender =
    "[sender]\nserver_url = \"https://file\"\napi_key = \"file-key\"\nbatch_size = 100\n";

// In EnvironmentOverFile, batch_size goes from 100 to 250 and the URL comes from the environment,
// while api_key keeps the file's value. An empty variable still overrides, a lower-case prefix is
// accepted, and "EDR_" with one underscore is not a match. In ManagedKeyOnly, the environment's
// URL survives because the overlay sets only the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerPrecedence,
    ::testing::Values(
        LayerCase{"DefaultsOnly",
                  "",
                  {},
                  std::nullopt,
                  {{"sender.server_url", R"("https://localhost")"},
                   {"sender.api_key", R"("")"},
                   {"sender.batch_size", "100"}}},
        LayerCase{"FileOverDefaults",
                  kFileSender,
                  {},
                  std::nullopt,
                  {{"sender.server_url", R"("https://file")"},
                   {"sender.api_key", R"("file-key")"},
                   {"sender.interval_seconds", "10"}}},
        LayerCase{"EnvironmentOverFile",
                  kFileSender,
                  {"EDR__SENDER__BATCH_SIZE=250", "EDR__SENDER__SERVER_URL=https://env"},
                  std::nullopt,
                  {{"sender.server_url", R"("https://env")"},
                   {"sender.api_key", R"("file-key")"},
                   {"sender.batch_size", "250"}}},
        LayerCase{"EmptyVariableIsAValue",
                  kFileSender,
                  {"EDR__SENDER__API_KEY="},
                  std::nullopt,
                  {{"sender.api_key", R"("")"}}},
        LayerCase{"LowerCaseVariableName",
                  kFileSender,
                  {"edr__sender__api_key=lower"},
                  std::nullopt,
                  {{"sender.api_key", R"("lower")"}}},
        LayerCase{"SingleUnderscoreSkipped",
                  kFileSender,
                  {"EDR_SENDER__API_KEY=skipped"},
                  std::nullopt,
                  {{"sender.api_key", R"("file-key")"}}},
        LayerCase{"ManagedOverEverything",
                  kFileSender,
                  {"EDR__SENDER__SERVER_URL=https://env", "EDR__SENDER__API_KEY=env-key"},
                  managed("https://managed", "managed-key"),
                  {{"sender.server_url", R"("https://managed")"},
                   {"sender.api_key", R"("managed-key")"}}},
        LayerCase{
            "ManagedKeyOnly",
            kFileSender,
            {"EDR__SENDER__SERVER_URL=https://env"},
            managed(std::nullopt, "managed-key"),
            {{"sender.server_url", R"("https://env")"}, {"sender.api_key", R"("managed-key")"}}},
        LayerCase{"ManagedEmptyKey",
                  kFileSender,
                  {},
                  managed(std::nullopt, ""),
                  {{"sender.server_url", R"("https://file")"}, {"sender.api_key", R"("")"}}},
        LayerCase{
            "ManagedWithoutConnectionSettings",
            kFileSender,
            {},
            [] {
              // An overlay with neither connection setting adds nothing to the tree, so the file's
              // sender values stay.
              ManagedConfig m;
              m.tenant_hint = "t";
              m.skip_onboarding = true;
              return m;
            }(),
            {{"sender.server_url", R"("https://file")"}, {"sender.api_key", R"("file-key")"}}}),
    [](const auto& info) { return info.param.name; });

// ---- merging ----

TEST_F(LoaderTest, SectionKeepsDefaultsOfKeysNotGiven) {
  // Setting one key of a section merges key by key: min_severity stays "critical",
  // channel_capacity stays 128, and the parent section's enabled flag is untouched.
  write("config.toml", "[collecte_threats.response]\nenabled = true\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_TRUE(config->collecte_threats.response.enabled);
  EXPECT_EQ(config->collecte_threats.response.min_severity, "critical");
  EXPECT_EQ(config->collecte_threats.response.channel_capacity, 128u);
  EXPECT_TRUE(config->collecte_threats.enabled);
}

// The whole record must equal the defaults with only server_url changed, which catches any other
// key that a partial sender section would reset.
TEST_F(LoaderTest, FileWithOnlyServerUrlKeepsEveryOtherDefault) {
  write("config.toml", "[sender]\nserver_url = \"https://edr.example\"\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  AppConfig expected;
  expected.sender.server_url = "https://edr.example";
  expected.resolve_paths_against("/opt/edr");
  EXPECT_EQ(rendered(*config), rendered(expected));
}

// Lists replace the default instead of being appended to: event_logs becomes exactly ["One"], and
// an explicit empty list yields an empty list, not the default entries.
TEST_F(LoaderTest, ListsAreReplacedWhole) {
  write("config.toml",
        "[collecte_logs]\nevent_logs = [\"One\"]\n"
        "[collecte_threats.response]\nallowlist_paths = []\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_THAT(config->collecte_logs.event_logs, ElementsAre("One"));
  EXPECT_TRUE(config->collecte_threats.response.allowlist_paths.empty());
}

// Section and key names match regardless of case both in the file (SENDER, Batch_Size) and in the
// environment, where the prefix itself may be mixed case ("edr__Collecte_Threats").
TEST_F(LoaderTest, KeysMatchWithoutRegardToCaseInEveryLayer) {
  write("config.toml", "[SENDER]\nBatch_Size = 7\n[Collecte_Threats.RESPONSE]\nENABLED = true\n");
  auto config =
      load({"EDR__SENDER__API_KEY=k", "edr__Collecte_Threats__response__MIN_SEVERITY=high"});
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->sender.batch_size, 7u);
  EXPECT_EQ(config->sender.api_key, "k");
  EXPECT_TRUE(config->collecte_threats.response.enabled);
  EXPECT_EQ(config->collecte_threats.response.min_severity, "high");
}

// Unknown top-level keys, unknown keys of a known section (even holding nested arrays and tables),
// unknown sections, a table below a known one and unknown variables are all dropped without error,
// leaving exactly the defaults.
TEST_F(LoaderTest, UndeclaredKeysAndSectionsHaveNoEffect) {
  write("config.toml",
        "top = 1\n[sender]\nunknown = [1, {a = 2}]\n[other]\nx = \"y\"\n"
        "[collecte_threats.response.deeper]\nz = true\n");
  auto config = load({"EDR__NOT__DECLARED=1", "EDR__SENDER__NOPE=x"});
  ASSERT_TRUE(config.has_value()) << config.error().message();
  AppConfig expected;
  expected.resolve_paths_against("/opt/edr");
  EXPECT_EQ(rendered(*config), rendered(expected));
}

TEST_F(LoaderTest, HostnameAndSignatureSwitchFromSources) {
  write("config.toml",
        "[agent]\nhostname = \"edr-01\"\n[sender]\nenforce_command_signature = true\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->agent.hostname, "edr-01");
  EXPECT_TRUE(config->sender.enforce_command_signature);
}

// An absolute data_dir is kept as written, while the relative "var/log" is joined to exe_dir to
// give "/opt/edr/var/log". The default sigma_rules_path, never set here, is resolved too, to
// "/opt/edr/rules/sigma".
TEST_F(LoaderTest, DirectoriesResolvedAgainstTheInstallation) {
  write("config.toml",
        "[agent]\ndata_dir = \"/var/lib/edr\"\n[logging]\ndirectory = \"var/log\"\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->agent.data_dir, fs::path("/var/lib/edr"));
  EXPECT_EQ(config->logging.directory, fs::path("/opt/edr/var/log"));
  EXPECT_EQ(config->collecte_threats.sigma_rules_path, fs::path("/opt/edr/rules/sigma"));
}

// ---- environment values through the conversion ----

TEST_F(LoaderTest, EnvironmentBooleanWords) {
  // Environment values are text, so boolean words are converted: "off" gives false, while "maybe"
  // fails with a message naming the key and "the environment" as its source.
  auto off = load({"EDR__SENDER__VERIFY_TLS=off"});
  ASSERT_TRUE(off.has_value()) << off.error().message();
  EXPECT_FALSE(off->sender.verify_tls);
  auto maybe = load({"EDR__SENDER__VERIFY_TLS=maybe"});
  ASSERT_FALSE(maybe.has_value());
  EXPECT_EQ(maybe.error().message(),
            "invalid type: string \"maybe\", expected a boolean for key `sender.verify_tls` in "
            "the environment");
}

// The environment's value wins over the file's valid 100 before conversion, so the non-numeric
// text fails the whole load instead of falling back.
TEST_F(LoaderTest, EnvironmentNumberThatIsNotANumber) {
  write("config.toml", kFileSender);
  auto config = load({"EDR__SENDER__BATCH_SIZE=abc"});
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "invalid type: string \"abc\", expected an integer for key `sender.batch_size` in the "
            "environment");
}

// A list key set from the environment arrives as one string and fails conversion. The exact text
// pinned here carries no key or source suffix.
TEST_F(LoaderTest, ListKeyCannotBeSetFromTheEnvironment) {
  auto config = load({"EDR__COLLECTE_DLP__CLOUD_FOLDERS=OneDrive"});
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), "invalid type: string \"OneDrive\", expected a sequence");
}

TEST_F(LoaderTest, EnvironmentThatIsNotTextIsSkipped) {
  // A value or a name that is not valid UTF-8 is skipped without error, so api_key keeps its
  // default of "".
  auto config = load({"EDR__SENDER__API_KEY=\xff", "EDR__SENDER__\xff=1"});
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->sender.api_key, "");
}

// ---- the file's messages ----

TEST_F(LoaderTest, FileTypeErrorNamesKeyAndRelativePath) {
  // Errors from the file end with " in " and the file's display path. A string where an integer is
  // expected is the first case here.
  write("config.toml", "[sender]\ninterval_seconds = \"ten\"\n");
  auto config = load();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "invalid type: string \"ten\", expected an integer for key `sender.interval_seconds` "
            "in " +
                shown("config.toml"));
  // Overwrites the same file, so the second load sees only the negative size, which fails against
  // the unsigned field.
  write("config.toml", "[sender]\nbatch_size = -5\n");
  config = load();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "invalid type: 64-bit integer `-5`, expected an unsigned 64 bit or less integer for "
            "key `sender.batch_size` in " +
                shown("config.toml"));
}

TEST_F(LoaderTest, SyntaxErrorEndsWithRelativePath) {
  // The section header is never closed, so parsing fails on the first line before any conversion.
  write("config.toml", "[sender\nserver_url = 1\n");
  auto config = load();
  ASSERT_FALSE(config.has_value());
  EXPECT_THAT(config.error().message(), StartsWith("TOML parse error at line 1, column "));
  EXPECT_TRUE(config.error().message().ends_with(" in " + shown("config.toml")))
      << config.error().message();
}

TEST_F(LoaderTest, YamlAliasesThatMultiplyTheFileAreRefused) {
  // One string of 1 MB, aliased 3000 times: 3 GB once loaded.
  std::string text = "sender:\n  api_key: &k " + std::string(1 << 20, 'k') + "\n  copies: [";
  // Builds "*k, *k, ..." with a comma before every alias except the first, giving 3000 aliases
  // inside one flow sequence.
  for (int i = 0; i < 3000; ++i) text += i ? ", *k" : "*k";
  text += "]\n";
  write("config.yaml", text);
  auto config = load();
  ASSERT_FALSE(config.has_value());
  EXPECT_THAT(config.error().message(), StartsWith("YAML parse error at line 3, column "));
  EXPECT_THAT(config.error().message(), HasSubstr("expands to more than "));
  EXPECT_TRUE(config.error().message().ends_with(" in " + shown("config.yaml")));
}

// A path below the working directory is shown relative to it, a path elsewhere is shown by
// climbing with "..", a relative path is returned as given, and an empty working directory leaves
// the path absolute.
TEST(DisplayPath, RelativeToTheWorkingDirectory) {
  EXPECT_EQ(config::display_path("/srv/edr/config.toml", "/srv"), "edr/config.toml");
  EXPECT_EQ(config::display_path("/srv/edr/config.toml", "/srv/edr"), "config.toml");
  EXPECT_EQ(config::display_path("/opt/edr/config.toml", "/home/me/work"),
            "../../../opt/edr/config.toml");
  EXPECT_EQ(config::display_path("config.toml", "/srv"), "config.toml");
  EXPECT_EQ(config::display_path("/srv/edr/config.toml", ""), "/srv/edr/config.toml");
}

// ---- which file is read ----

struct SearchCase {
  std::string name;
  std::map<std::string, std::string> files;
  // The expected logging.level. "info" means that no file's value was read.
  std::string expected_level;  // logging.level after the load
};

class FileSearch : public LoaderTest, public ::testing::WithParamInterface<SearchCase> {};

// The pairs below pin the search order as toml, json, yaml, yml, ini, ron, json5. Files are
// written from a std::map, so writing order follows name and not the case, and it cannot affect
// which file is picked.
TEST_P(FileSearch, FirstExistingExtensionIsRead) {
  for (const auto& [name, content] : GetParam().files) write(name, content);
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->logging.level, GetParam().expected_level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSearch,
    ::testing::Values(SearchCase{"None", {}, "info"},
                      SearchCase{"TomlBeforeYaml",
                                 {{"config.toml", "[logging]\nlevel = \"toml\"\n"},
                                  {"config.yaml", "logging:\n  level: yaml\n"}},
                                 "toml"},
                      SearchCase{"YamlBeforeYml",
                                 {{"config.yml", "logging:\n  level: yml\n"},
                                  {"config.yaml", "logging:\n  level: yaml\n"}},
                                 "yaml"},
                      SearchCase{"YmlBeforeIni",
                                 {{"config.ini", "[logging]\nlevel = ini\n"},
                                  {"config.yml", "logging:\n  level: yml\n"}},
                                 "yml"},
                      SearchCase{"JsonBeforeYaml",
                                 {{"config.json", R"({"logging": {"level": "json"}})"},
                                  {"config.yaml", "logging:\n  level: yaml\n"}},
                                 "json"},
                      SearchCase{"TomlBeforeJson",
                                 {{"config.json", R"({"logging": {"level": "json"}})"},
                                  {"config.toml", "[logging]\nlevel = \"toml\"\n"}},
                                 "toml"},
                      SearchCase{"IniBeforeRon",
                                 {{"config.ron", R"((logging: (level: "ron")))"},
                                  {"config.ini", "[logging]\nlevel = ini\n"}},
                                 "ini"},
                      SearchCase{"RonBeforeJson5",
                                 {{"config.json5", "{logging: {level: 'json5'}}"},
                                  {"config.ron", R"((logging: (level: "ron")))"}},
                                 "ron"},
                      SearchCase{
                          "Json5Alone", {{"config.json5", "{logging: {level: 'json5'}}"}}, "json5"},
                      SearchCase{"IniAlone", {{"config.ini", "[logging]\nlevel = ini\n"}}, "ini"},
                      // The first file found is the configuration: when it is not text it gives
                      // nothing, and the later extensions are not tried in its place.
                      SearchCase{"NotUtf8GivesNothing",
                                 {{"config.toml", "[logging]\nlevel = \"\xff\"\n"},
                                  {"config.yaml", "logging:\n  level: yaml\n"}},
                                 "info"},
                      SearchCase{"OtherNamesIgnored",
                                 {{"config", "[logging]\nlevel = \"bare\"\n"},
                                  {"config.TOML", "[logging]\nlevel = \"caps\"\n"},
                                  {"config.toml.bak", "[logging]\nlevel = \"bak\"\n"}},
                                 "info"}),
    [](const auto& info) { return info.param.name; });

// A directory named like a candidate is not taken as the file: the search moves on to the next
// extension and reads config.yaml.
TEST_F(LoaderTest, DirectoryWithTheFileNameIsSkipped) {
  fs::create_directory(dir_.path() / "config.toml");
  write("config.yaml", "logging:\n  level: yaml\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->logging.level, "yaml");
}

// An unreadable file yields no layer and no error, so the defaults stand. Under root the
// permission change would not stop the read, so the test is skipped.
TEST_F(LoaderTest, UnreadableFileGivesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  write("config.toml", "[logging]\nlevel = \"secret\"\n");
  fs::permissions(dir_.path() / "config.toml", fs::perms::none);
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->logging.level, "info");
}

// The link target's content is read when config.toml is a symbolic link to a regular file.
TEST_F(LoaderTest, SymbolicLinkToAFileIsFollowed) {
  write("real.toml", "[logging]\nlevel = \"linked\"\n");
  fs::create_symlink(dir_.path() / "real.toml", dir_.path() / "config.toml");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->logging.level, "linked");
}

TEST_F(LoaderTest, RelativeBasePathIsTakenFromTheWorkingDirectory) {
  write("config.toml", "[logging]\nlevel = \"cwd\"\n");
  // The base path "config" is relative, so it is resolved against the given working directory, and
  // the value's origin is the display path "config.toml".
  auto layer = config::read_file_layer("config", dir_.path());
  ASSERT_TRUE(layer.has_value()) << layer.error().message();
  ASSERT_TRUE(layer->has_value());
  // Safe to dereference only because both ASSERTs above passed: the read succeeded and a file was
  // found.
  const auto& logging = *(*layer)->as_table()->at("logging").as_table();
  EXPECT_EQ(std::get<std::string>(logging.at("level").data), "cwd");
  EXPECT_EQ(logging.at("level").origin, "config.toml");
}

TEST_F(LoaderTest, SyntaxErrorNamesTheFileRelativeToTheWorkingDirectory) {
  write("config.yaml", "logging: [unclosed\n");
  // The second argument is the working directory used only for display, so the message ends with
  // the bare "config.yaml".
  auto layer = config::read_file_layer(dir_.path() / "config", dir_.path());
  ASSERT_FALSE(layer.has_value());
  EXPECT_THAT(layer.error().message(), StartsWith("YAML parse error at line "));
  EXPECT_TRUE(layer.error().message().ends_with(" in config.yaml")) << layer.error().message();
}

struct SyntaxCase {
  std::string file;
  std::string content;
};

class SyntaxErrorInEachFormat : public LoaderTest,
                                public ::testing::WithParamInterface<SyntaxCase> {};

// The message must end with the file's display path and be longer than that suffix, so some parser
// text always precedes it.
TEST_P(SyntaxErrorInEachFormat, FailsWithTheFilePath) {
  write(GetParam().file, GetParam().content);
  auto config = load();
  ASSERT_FALSE(config.has_value());
  const std::string& message = config.error().message();
  EXPECT_TRUE(message.ends_with(" in " + shown(GetParam().file))) << message;
  EXPECT_GT(message.size(), (" in " + shown(GetParam().file)).size()) << message;
}

// Each content is cut short inside a value or bracket. The name generator keeps the text after the
// first '.', giving the extension as the test name.
INSTANTIATE_TEST_SUITE_P(
    Formats, SyntaxErrorInEachFormat,
    ::testing::Values(SyntaxCase{"config.toml", "a = \n"}, SyntaxCase{"config.json", "{\"a\": }"},
                      SyntaxCase{"config.yaml", "a: [\n"}, SyntaxCase{"config.yml", "a: {b\n"},
                      SyntaxCase{"config.ini", "[a\n"}, SyntaxCase{"config.ron", "(a: )"},
                      SyntaxCase{"config.json5", "{a: }"}),
    [](const auto& info) { return info.param.file.substr(info.param.file.find('.') + 1); });

// A YAML file holding only a comment parses to no document and gives no layer, so the defaults
// stay.
TEST_F(LoaderTest, EmptyYamlDocumentGivesNothing) {
  write("config.yaml", "# nothing yet\n");
  auto config = load();
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->logging.level, "info");
}

// A top-level sequence cannot be merged as a layer, so the load fails, naming the expected map and
// the file.
TEST_F(LoaderTest, TopLevelThatIsNotATableFails) {
  write("config.yaml", "- a\n- b\n");
  auto config = load();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "invalid type: sequence, expected a map in " + shown("config.yaml"));
}

}  // namespace
}  // namespace zentrik
