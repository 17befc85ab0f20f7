/*
 * Tests the Active Response code from the pure text functions up to set_response on a real file.
 * Table-driven cases pin how read_response_settings and set_response_switches treat headers, key
 * spellings, comments, line endings and duplicate keys. The SetResponse fixture writes config.toml
 * into a temporary directory and replaces the service restart with a counter, so each test checks
 * both the file left behind and whether a restart happened.
 */
#include "cli/commands/response.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "blackbox.h"
#include "common/base/console.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::read_file_or_die;
using testing::TempDir;
using testing::write_file;

TEST(ResponseSettings, ReadsTheSectionAsTomlDoes) {
  struct Case {
    std::string_view name;
    std::string_view content;
    bool enabled;
    bool prevention;
    std::string severity;
  };
  // Unusable input falls back to false, false and "critical". Keys and the header match regardless
  // of case and spacing, "[[...]]" array headers and other tables are outside the section, and
  // "yes" and 1 read as true.
  const Case cases[] = {
      {"empty file", "", false, false, "critical"},
      {"no section", "[sender]\nenabled = true\n", false, false, "critical"},
      {"all set",
       "[collecte_threats.response]\nenabled = true\nprevention_enabled = true\n"
       "min_severity = \"high\"\n",
       true, true, "high"},
      {"prevention shown on its own", "[collecte_threats.response]\nprevention_enabled = true\n",
       false, true, "critical"},
      {"comment after the value does not count",
       "[collecte_threats.response]\nenabled = false # true when armed\n", false, false,
       "critical"},
      {"single-quoted severity", "[collecte_threats.response]\nmin_severity = 'medium'\n", false,
       false, "medium"},
      {"severity without quotes ignored", "[collecte_threats.response]\nmin_severity = low\n",
       false, false, "critical"},
      {"other sections and array headers are outside",
       "[sender]\nenabled = true\n[collecte_threats.response]\n[[collecte_threats.response]]\n"
       "enabled = true\n[collecte_threats]\nprevention_enabled = true\n",
       false, false, "critical"},
      {"longer key names are other keys",
       "[collecte_threats.response]\nenabled_modes = 1\nenabled = false\nenabled_x = true\n", false,
       false, "critical"},
      {"header written loosely, CRLF",
       "[ Collecte_Threats.Response ] # ar\r\n  enabled = true\r\nMin_Severity = \"low\"\r\n", true,
       false, "low"},
      {"later line wins",
       "[collecte_threats.response]\nenabled = true\nenabled = false\nmin_severity = \"low\"\n"
       "min_severity = \"high\"\n",
       false, false, "high"},
      {"text words as the loader reads them",
       "[collecte_threats.response]\nenabled = \"yes\"\nprevention_enabled = 1\n", true, true,
       "critical"},
      {"unreadable value is off", "[collecte_threats.response]\nenabled = tru\n", false, false,
       "critical"},
  };
  for (const auto& c : cases) {
    const ResponseSettings settings = read_response_settings(c.content);
    EXPECT_EQ(settings.enabled, c.enabled) << c.name;
    EXPECT_EQ(settings.prevention_enabled, c.prevention) << c.name;
    EXPECT_EQ(settings.min_severity, c.severity) << c.name;
  }
}

TEST(ResponseSwitches, RewritesTheSection) {
  struct Case {
    std::string_view name;
    std::string_view in;
    bool on;
    std::string_view out;
  };
  // Each case passes one value for both switches. A rewritten line loses its indentation and
  // trailing comment, and a key that only starts with "enabled" is kept. Missing keys are added at
  // the end of the table before a blank line, and CRLF input comes back as LF.
  const Case cases[] = {
      {"enable",
       "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n"
       "min_severity = \"critical\"\n",
       true,
       "[collecte_threats.response]\nenabled = true\nprevention_enabled = true\n"
       "min_severity = \"critical\"\n"},
      {"indented line with a comment",
       "[collecte_threats.response]\n   enabled = true # armed\nprevention_enabled = true\n", false,
       "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n"},
      {"other sections untouched",
       "[sender]\nenabled = true\n[collecte_threats]\nenabled = true\n"
       "[collecte_threats.response]\nenabled = true\nprevention_enabled = true\n",
       false,
       "[sender]\nenabled = true\n[collecte_threats]\nenabled = true\n"
       "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n"},
      {"longer key name kept, missing lines added",
       "[collecte_threats.response]\nenabled_modes = 1\n\n[sender]\n", true,
       "[collecte_threats.response]\nenabled_modes = 1\nenabled = true\nprevention_enabled = true\n"
       "\n[sender]\n"},
      {"array header ends the section",
       "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n"
       "[[collecte_threats.response]]\nenabled = false\n",
       true,
       "[collecte_threats.response]\nenabled = true\nprevention_enabled = true\n"
       "[[collecte_threats.response]]\nenabled = false\n"},
      {"no section: appended", "[sender]\nenabled = true", true,
       "[sender]\nenabled = true\n\n[collecte_threats.response]\nenabled = true\n"
       "prevention_enabled = true\n"},
      {"CRLF becomes LF",
       "[collecte_threats.response]\r\nenabled = true\r\nprevention_enabled = true\r\n# end\r\n",
       false, "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n# end\n"},
      {"loose header", "[ collecte_threats . RESPONSE ]  # ar\nEnabled = false\n", true,
       "[ collecte_threats . RESPONSE ]  # ar\nEnabled = true\nprevention_enabled = true\n"},
  };
  // The loose-header case keeps the header line and the key's own spelling "Enabled", changing
  // only the value. Content without a final newline gets one, then a blank line, before an
  // appended table.
  for (const auto& c : cases) {
    EXPECT_EQ(set_response_switches(c.in, c.on, c.on), c.out) << c.name;
  }
}

class ResponseStatusReport : public ::testing::Test {
 protected:
  // Styling is a process-wide switch, so it is turned off again after each test.
  void TearDown() override { set_styling(false); }
};

TEST_F(ResponseStatusReport, PlainAndStyled) {
  // The two settings differ in every field, so both branches of each line are seen.
  const ResponseSettings on{true, true, "high"};
  const ResponseSettings off{false, false, "critical"};
  EXPECT_EQ(render_response_status(on),
            "Active Response\n\n  Active Response:    ACTIVE\n"
            "  Mode Prevention:    ACTIVE (kill process)\n  Severite minimum:   HIGH\n\n");
  EXPECT_EQ(render_response_status(off),
            "Active Response\n\n  Active Response:    DESACTIVE\n"
            "  Mode Prevention:    LOG SEULEMENT\n  Severite minimum:   CRITICAL\n\n");
  set_styling(true);
  EXPECT_EQ(render_response_status(on),
            "\x1b[1;36mActive Response\x1b[0m\n\n  Active Response:    \x1b[1;32mACTIVE\x1b[0m\n"
            "  Mode Prevention:    \x1b[1;33mACTIVE (kill process)\x1b[0m\n"
            "  Severite minimum:   \x1b[1mHIGH\x1b[0m\n\n");
  EXPECT_EQ(render_response_status(off),
            "\x1b[1;36mActive Response\x1b[0m\n\n  Active Response:    \x1b[1;31mDESACTIVE\x1b[0m\n"
            "  Mode Prevention:    \x1b[2mLOG SEULEMENT\x1b[0m\n"
            "  Severite minimum:   \x1b[1mCRITICAL\x1b[0m\n\n");
}

// The set operation on a file, with the restart replaced by a counter.
class SetResponse : public ::testing::Test {
 protected:
  // Both switches get the same value, and the restart only increments restarts_, so a test can
  // tell whether set_response got as far as restarting.
  Status set(bool on) {
    return set_response(path(), on, on, [this] { ++restarts_; });
  }
  fs::path path() const { return dir_.path() / "config.toml"; }

  TempDir dir_;
  int restarts_ = 0;
};

TEST_F(SetResponse, WritesThenRestartsKeepingTheMode) {
  write_file(path(), "[collecte_threats.response]\nenabled = false\n");
  ::chmod(path().c_str(), 0600);
  // The file was given mode 0600 just before; the stat below checks that the rewrite keeps that
  // mode.
  ASSERT_TRUE(set(true));
  EXPECT_EQ(read_file_or_die(path()),
            "[collecte_threats.response]\nenabled = true\nprevention_enabled = true\n");
  EXPECT_EQ(restarts_, 1);
  struct stat st;
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SetResponse, MissingFileIsTheReadErrorAndNothingElse) {
  // With no file the read fails first and its operating-system message is returned as is. The file
  // must not exist afterwards, and no restart may have happened.
  const auto status = set(true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(restarts_, 0);
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(SetResponse, RefusesARewriteThatWouldNoLongerParse) {
  // The section exists only through a dotted key: a header added below would redefine it.
  const std::string dotted = "[collecte_threats]\nresponse.enabled = false\n";
  write_file(path(), dotted);
  const auto status = set(true);
  ASSERT_FALSE(status);
  // The top-level message names the file and carries the parser's error as its single cause; the
  // file keeps its dotted-key text.
  EXPECT_EQ(status.error().message(), "Impossible d'ecrire " + path().string());
  EXPECT_EQ(status.error().causes().size(), 1u);
  EXPECT_EQ(read_file_or_die(path()), dotted);
  EXPECT_EQ(restarts_, 0);
}

TEST_F(SetResponse, FileNotUtf8IsLeftAlone) {
  // The byte in this content is not valid UTF-8, so read_file_utf8 fails and the file is neither
  // rewritten nor converted.
  const std::string latin1 = "# r\xe9sum\xe9\n";
  write_file(path(), latin1);
  const auto status = set(false);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file_or_die(path()), latin1);
  EXPECT_EQ(restarts_, 0);
}

}  // namespace
}  // namespace zentrik
