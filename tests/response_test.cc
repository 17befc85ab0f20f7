// `--response` on an installation, with the launchctl stand-in as launchd.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Uses CRLF line endings, an indented key with a trailing comment and a single-quoted value; the
// enable test expects the rewrite to normalise to LF, drop the indent and comment and keep the
// quote style.
constexpr std::string_view kResponseSection =
    "[sender]\r\n"
    "enabled = true\r\n"
    "\r\n"
    "[collecte_threats.response]\r\n"
    "  enabled = false # true when armed\r\n"
    "prevention_enabled = false\r\n"
    "enabled_modes = 1\r\n"
    "min_severity = 'high'\r\n";

class ResponseCommand : public ::testing::Test {
 protected:
  void SetUp() override { inst_.write(".launchd/com.zentrik.collecte-threats", "running\n"); }
  std::string calls() const {
    const fs::path log = inst_.launchd_dir() / "calls.log";
    // An absent log means launchctl was never called, returned as the empty string.
    return fs::exists(log) ? read_file_or_die(log) : "";
  }
  Installation inst_;
};

TEST_F(ResponseCommand, StatusShowsTheSectionPlainAndStyled) {
  inst_.write("config.toml", kResponseSection);
  // With and without the explicit "status" action, the output must be identical.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--response"}, std::vector<std::string>{"--response", "status"}}) {
    const auto plain = inst_.run(args, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out,
              "Active Response\n\n  Active Response:    DESACTIVE\n"
              "  Mode Prevention:    LOG SEULEMENT\n  Severite minimum:   HIGH\n\n");
  }
  const auto styled = inst_.run({"--response"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(styled.out,
            "\x1b[1;36mActive Response\x1b[0m\n\n  Active Response:    \x1b[1;31mDESACTIVE\x1b[0m\n"
            "  Mode Prevention:    \x1b[2mLOG SEULEMENT\x1b[0m\n"
            "  Severite minimum:   \x1b[1mHIGH\x1b[0m\n\n");
  // Showing the status must never reach launchctl.
  EXPECT_EQ(calls(), "");
}

TEST_F(ResponseCommand, StatusShowsTheSeverityWithEveryLetterInUpperCase) {
  // The severity must be upper-cased beyond ASCII, so "élevé" must show as "ÉLEVÉ".
  inst_.write("config.toml", "[collecte_threats.response]\nmin_severity = \"élevé\"\n");
  const auto result = inst_.run({"--response"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("  Severite minimum:   ÉLEVÉ\n"));
}

TEST_F(ResponseCommand, EnableRewritesRestartsAndReports) {
  inst_.write("config.toml", kResponseSection);
  const auto result = inst_.run({"--response", "enable"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out,
              ::testing::EndsWith("\x1b[1;32m[OK]\x1b[0m Active Response \x1b[1;32mACTIVE\x1b[0m "
                                  "et service redemarre.\n"));
  EXPECT_EQ(inst_.read("config.toml"),
            "[sender]\nenabled = true\n\n[collecte_threats.response]\nenabled = true\n"
            "prevention_enabled = true\nenabled_modes = 1\nmin_severity = 'high'\n");
  // Restart means stopping with SIGTERM first, then kickstart, in that order.
  EXPECT_EQ(calls(),
            "kill SIGTERM system/com.zentrik.collecte-threats\n"
            "kickstart system/com.zentrik.collecte-threats\n");

  // A second run reads back the rewritten file, showing both switches on.
  const auto status = inst_.run({"--response"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_THAT(status.out, HasSubstr("Active Response:    ACTIVE\n"));
  EXPECT_THAT(status.out, HasSubstr("Mode Prevention:    ACTIVE (kill process)\n"));
}

TEST_F(ResponseCommand, DisableAddsTheMissingSectionEvenWithoutLaunchd) {
  // The file has no trailing newline, yet the appended section must follow a blank line.
  inst_.write("config.toml", "[sender]\nenabled = true");
  const auto result =
      inst_.run({"--response", "disable"}, Opts().env({"NO_COLOR=1"}).without_stand_ins());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "[OK] Active Response DESACTIVE et service redemarre.\n");
  EXPECT_EQ(inst_.read("config.toml"),
            "[sender]\nenabled = true\n\n[collecte_threats.response]\nenabled = false\n"
            "prevention_enabled = false\n");
}

// Failures before the write: the error, no file change, no request to launchd, no wait.
TEST_F(ResponseCommand, FailuresChangeNothing) {
  struct Case {
    std::string_view name;
    std::optional<std::string> content;
    std::vector<std::string> args;
    std::string err;
  };
  // The response settings appear as a dotted key under [collecte_threats] rather than as their own
  // table.
  const std::string dotted = "[collecte_threats]\nresponse.enabled = false\n";
  const Case cases[] = {
      {"status, no file",
       std::nullopt,
       {"--response"},
       "Error: No such file or directory (os error 2)\n"},
      {"enable, no file",
       std::nullopt,
       {"--response", "enable"},
       "Error: No such file or directory (os error 2)\n"},
      {"enable, not UTF-8",
       "# \xe9\n",
       {"--response", "enable"},
       "Error: stream did not contain valid UTF-8\n"},
      {"enable, rewrite would not parse",
       dotted,
       {"--response", "enable"},
       "Error: Impossible d'ecrire {}\n\nCaused by:\n    "},
      {"unknown action", "", {"--response", "Enable"}, "Erreur: Action inconnue: Enable\n"},
  };
  for (const auto& c : cases) {
    Installation inst;
    TempDir cwd;
    if (c.content) inst.write("config.toml", *c.content);
    const auto result = inst.run(c.args, Opts().cwd(cwd.path()));
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    std::string expected = c.err;
    // "{}" stands for the config path; only a prefix is compared because the cause text follows.
    if (const auto at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, (inst.dir() / "config.toml").string());
      EXPECT_THAT(result.err, ::testing::StartsWith(expected)) << c.name;
    } else {
      EXPECT_EQ(result.err, expected) << c.name;
    }
    if (c.content) {
      EXPECT_EQ(inst.read("config.toml"), *c.content) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(inst.dir() / "config.toml")) << c.name;
      // A missing config must not be created in the working directory either.
      EXPECT_EQ(std::distance(fs::directory_iterator(cwd.path()), fs::directory_iterator()), 0);
    }
    EXPECT_FALSE(fs::exists(inst.launchd_dir() / "calls.log")) << c.name;
  }
}

}  // namespace
}  // namespace zentrik::testing
