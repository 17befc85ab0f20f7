// Every config.toml that the setup or the Active Response switches write loads through the
// configuration loader with the values that were given.
#include <gtest/gtest.h>

#include "blackbox.h"
#include "cli/commands/response.h"
#include "cli/config_file.h"
#include "common/config/app_config.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Each test writes config.toml in a fresh temporary directory and loads it back through the
// application's loader.
class ConfigLoadBack : public ::testing::Test {
 protected:
  fs::path path() const { return dir_.path() / "config.toml"; }

  // A load failure is recorded as a test failure and a default AppConfig is returned, so the
  // checks that follow still run and report their mismatches.
  AppConfig load() const {
    auto config = AppConfig::load_from(
        AppConfig::LoadOptions{dir_.path() / "config", {}, std::nullopt, dir_.path()});
    EXPECT_TRUE(config) << config.error().message();
    return config ? *config : AppConfig{};
  }

  TempDir dir_;
};

// Values that are hard to write as TOML text: the empty string, quotes, backslashes, control
// bytes, triple quotes, comment and header look-alikes and non-ASCII text; the explicit length
// keeps the bytes after the embedded NUL.
const std::string kValues[] = {
    "https://h.example/api/edr",
    "",
    "k\"ey",
    "C:\\keys\\",
    "tab\tand\nnewline\r",
    std::string("nul\0\x01\x1f\x7f", 8),
    "\"\"\" ''' # [sender]",
    "é€😀",
};

TEST_F(ConfigLoadBack, NewFileHoldsTheValuesAndTheTemplate) {
  for (const auto& value : kValues) {
    // Removing the file first makes each round write a new file instead of rewriting the previous
    // one.
    fs::remove(path());
    ASSERT_TRUE(write_setup_config_at(path(), value, value + "-key"));
    const AppConfig config = load();
    EXPECT_EQ(config.sender.server_url, value);
    EXPECT_EQ(config.sender.api_key, value + "-key");
    // Settings that come from the template rather than from the arguments must load too.
    EXPECT_FALSE(config.logging.console_output);
    EXPECT_EQ(config.collecte_threats.response.allowlist_paths,
              std::vector<std::string>{"C:\\Program Files\\Zentrik\\"});
    EXPECT_EQ(config.collecte_threats.response.allowlist_images.size(), 18u);
  }
}

TEST_F(ConfigLoadBack, RewrittenFileHoldsTheValues) {
  // A plain table, a spaced mixed-case header with comments, CRLF endings and no final line feed,
  // a table followed by another, a multi-line old value, no sender table, and an empty file.
  const std::string_view existing[] = {
      "[sender]\nserver_url = \"o\"\napi_key = \"o\"\nbatch_size = 7\n",
      "[ Sender ]  # main\r\n  server_url = 'o' # old\r\nbatch_size = 7",
      "[sender]\nbatch_size = 7\n\n[agent]\ndata_dir = \"d\"\n",
      "[sender]\napi_key = \"\"\"\nold\nkey\"\"\"\nbatch_size = 7\n",
      "[agent]\ndata_dir = \"d\"\n",
      "",
  };
  for (const auto& content : existing) {
    for (const auto& value : kValues) {
      // Each value starts again from the same original content.
      write_file(path(), content);
      ASSERT_TRUE(write_setup_config_at(path(), value, value + "-key")) << content;
      const AppConfig config = load();
      EXPECT_EQ(config.sender.server_url, value) << content;
      EXPECT_EQ(config.sender.api_key, value + "-key") << content;
      // The other keys of the table keep their values.
      if (content.find("batch_size") != std::string_view::npos) {
        EXPECT_EQ(config.sender.batch_size, 7u) << content;
      }
    }
  }
}

TEST_F(ConfigLoadBack, ResponseSwitchesHoldTheirValue) {
  // The response table in lower case, in mixed case after its parent table with comments, absent,
  // and an empty file.
  const std::string_view existing[] = {
      "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n"
      "min_severity = \"high\"\n",
      "[collecte_threats]\nenabled = true\n\n[ Collecte_Threats.Response ] # ar\n"
      "  enabled = true # on\nmin_severity = 'high'\n",
      "[sender]\nenabled = false\n",
      "",
  };
  for (const auto& content : existing) {
    for (const bool on : {true, false}) {
      write_file(path(), content);
      ASSERT_TRUE(set_response(path(), on, on, [] {})) << content;
      const AppConfig config = load();
      EXPECT_EQ(config.collecte_threats.response.enabled, on) << content;
      EXPECT_EQ(config.collecte_threats.response.prevention_enabled, on) << content;
      // What the status shows is what the agent loads.
      const ResponseSettings shown = read_response_settings(testing::read_file_or_die(path()));
      EXPECT_EQ(shown.enabled, config.collecte_threats.response.enabled) << content;
      EXPECT_EQ(shown.prevention_enabled, config.collecte_threats.response.prevention_enabled);
      EXPECT_EQ(shown.min_severity, config.collecte_threats.response.min_severity) << content;
    }
  }
}

}  // namespace
}  // namespace zentrik
