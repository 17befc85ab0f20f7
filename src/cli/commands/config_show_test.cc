/*
 * Tests render_config's line rules, masking and line-ending handling, and the error texts of
 * show_config and edit_config. Each display case renders one file line followed by a line feed,
 * once with styling off and once on. The fixture turns styling off after each test because the
 * cases switch it on.
 */
#include "cli/commands/config_show.h"

#include <gtest/gtest.h>

#include "blackbox.h"
#include "common/base/console.h"

namespace zentrik {
namespace {

// The one text that replaces every line found to set the key.
constexpr std::string_view kMasked = R"(api_key = "****")";

// One file line, and how it shows with styling off and on.
struct DisplayCase {
  std::string_view line;
  std::string plain;
  std::string styled;
};

class RenderConfig : public ::testing::Test {
 protected:
  // Runs after each test, even a failing one, so styling never carries over.
  void TearDown() override { set_styling(false); }
};

// The order matters. "[api_key = \"x\"]" is shown as a table header because the bracket test comes
// first. "old_api_key_v1" and 'note = "api_key"' are masked because the line rule only needs
// "api_key" and a quote. "api_key =" and "api_key = # none" set nothing and stay as they are.
TEST_F(RenderConfig, AppliesTheFourLineRulesInOrder) {
  const std::string masked_plain(kMasked);
  const std::string masked_styled = "\x1b[33m" + masked_plain + "\x1b[0m";
  const DisplayCase cases[] = {
      {"# comment", "# comment", "\x1b[2m# comment\x1b[0m"},
      {"  # api_key = \"k\"", "  # api_key = \"k\"", "\x1b[2m  # api_key = \"k\"\x1b[0m"},
      {"  [sender]", "  [sender]", "\x1b[1;36m  [sender]\x1b[0m"},
      {"[api_key = \"x\"]", "[api_key = \"x\"]", "\x1b[1;36m[api_key = \"x\"]\x1b[0m"},
      {"api_key = \"secret\"", masked_plain, masked_styled},
      {"    api_key = \"secret\" # prod", masked_plain, masked_styled},
      {"api_key = 'secret'", masked_plain, masked_styled},
      {"old_api_key_v1 = \"secret\"", masked_plain, masked_styled},
      {"note = \"api_key\"", masked_plain, masked_styled},
      {"sender.api_key = \"secret\"", masked_plain, masked_styled},
      // The loader reads key names in any letter case and numbers as text: still the key.
      {"API_KEY = \"secret\"", masked_plain, masked_styled},
      {"api_key = 123456789", masked_plain, masked_styled},
      {"api_key =", "api_key =", "api_key ="},
      {"api_key = # none", "api_key = # none", "api_key = # none"},
      {"use_api_key = true", "use_api_key = true", "use_api_key = true"},
      {"server_url = \"https://h.example\"", "server_url = \"https://h.example\"",
       "server_url = \"https://h.example\""},
      {"", "", ""},
      {"   ", "   ", "   "},
  };
  for (const auto& c : cases) {
    set_styling(false);
    EXPECT_EQ(render_config(std::string(c.line) + "\n"), c.plain + "\n") << c.line;
    set_styling(true);
    EXPECT_EQ(render_config(std::string(c.line) + "\n"), c.styled + "\n") << c.line;
  }
}

// Each line loses its line feed and one carriage return before it; a last line with no line feed
// also loses one trailing carriage return. A NUL byte passes through untouched.
TEST_F(RenderConfig, OneOutputLinePerFileLine) {
  EXPECT_EQ(render_config(""), "");
  EXPECT_EQ(render_config("\n"), "\n");
  EXPECT_EQ(render_config("a = 1\r\nb = 2\r\n"), "a = 1\nb = 2\n");
  EXPECT_EQ(render_config("a = 1\nb = 2"), "a = 1\nb = 2\n");
  EXPECT_EQ(render_config("a = 1\r"), "a = 1\n");
  // One carriage return goes, not two.
  EXPECT_EQ(render_config("a = 1\r\r\nb = 2\r\r"), "a = 1\r\nb = 2\r\n");
  EXPECT_EQ(render_config(std::string_view("a = \"\0\"\n", 8)), std::string("a = \"\0\"\n", 8));
}

// Lines that continue the masked value are dropped; the output resumes at the next key.
TEST_F(RenderConfig, HidesEveryLineOfAMultiLineKey) {
  EXPECT_EQ(render_config("[sender]\napi_key = \"\"\"\nsecret\n\"\"\"\nbatch_size = 1\n"),
            "[sender]\napi_key = \"****\"\nbatch_size = 1\n");
  EXPECT_EQ(render_config("api_key = '''\nsecret\n'''"), "api_key = \"****\"\n");
  // A multi-line value of another key is shown whole.
  EXPECT_EQ(render_config("list = [\n  \"a\",\n]\n"), "list = [\n  \"a\",\n]\n");
}

// These cases rely on the parsed document. The table and key are matched in any letter case,
// inline tables and escaped names are caught, and text inside a multi-line value is not read as a
// comment or a header. A file that fails to parse falls back to the line rule, which misses the
// quote-less inline table.
TEST_F(RenderConfig, MasksEveryLineOfTheValueTheLoaderReadsAsTheKey) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"sender = { api_key = 123456789 }\n", "api_key = \"****\"\n"},
      {"[sender]\n\"api\\u005Fkey\" = \"secret\"\n", "[sender]\napi_key = \"****\"\n"},
      {"[Sender]\nApi_Key = 42\nbatch_size = 1\n",
       "[Sender]\napi_key = \"****\"\nbatch_size = 1\n"},
      {"[sender]\napi_key = \"\"\"\n# not a comment\n[not a table]\n\"\"\"\nb = 1\n",
       "[sender]\napi_key = \"****\"\nb = 1\n"},
      {"sender.\"API_KEY\" = \"\"\"\nsecret\"\"\"\n", "api_key = \"****\"\n"},
      // Two keys the loader folds together: each line is masked on its own.
      {"[sender]\napi_key = 1\nAPI_KEY = 2\n",
       "[sender]\napi_key = \"****\"\napi_key = \"****\"\n"},
      // Elsewhere, the name means nothing.
      {"other = { api_key = 1 }\n", "other = { api_key = 1 }\n"},
      // A file that does not parse is shown by the line rule alone.
      {"sender = { api_key = 1 }\nbroken =\n", "sender = { api_key = 1 }\nbroken =\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_config(c.text), c.shown) << c.text;
}

TEST(EditConfig, FailsWithTheSystemErrorWhenTheEditorIsMissing) {
  // An empty name, a missing program and "vi -n" all fail, the last because the value is taken as
  // one program name. Each gives the system's not-found text with no wrapped causes.
  for (const char* editor : {"", "no-such-editor-zentrik", "vi -n"}) {
    const auto status = edit_config("/tmp/config.toml", editor);
    ASSERT_FALSE(status) << editor;
    EXPECT_EQ(status.error().message(), "No such file or directory (os error 2)") << editor;
    EXPECT_TRUE(status.error().causes().empty());
  }
}

// The read error is wrapped under "Impossible de lire" plus the path, and it keeps the system text
// as its one cause.
TEST(ShowConfig, FailsWithThePathOverTheReadError) {
  testing::TempDir dir;
  const auto path = dir.path() / "config.toml";
  auto status = show_config(path);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Impossible de lire " + path.string());
  EXPECT_EQ(status.error().causes(),
            std::vector<std::string>{"No such file or directory (os error 2)"});

  // A lone 0xE9 byte is not valid UTF-8, so the read fails before anything is printed.
  testing::write_file(path, "api_key = \"caf\xe9\"\n");
  status = show_config(path);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().causes(),
            std::vector<std::string>{"stream did not contain valid UTF-8"});
}

}  // namespace
}  // namespace zentrik
