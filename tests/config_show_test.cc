// `--config` and `--config edit` on an installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Path read when no config.toml sits beside the binary. The tests that reach it also run from an
// empty temporary working directory.
constexpr const char* kFallbackName = "C:\\Program Files\\Zentrik\\config.toml";

// Covers each line shape the display must handle: CRLF endings, an indented table header and key,
// a commented-out key, a key with no value, and a table and key in other letter cases holding a
// literal string.
constexpr std::string_view kConfig =
    "# Agent\r\n"
    "  [sender]\r\n"
    "server_url = \"https://h.example\"\r\n"
    "    api_key = \"secret-1\"\r\n"
    "# api_key = \"old\"\r\n"
    "api_key =\r\n"
    "\r\n"
    "[Sender.Extra]\r\n"
    "API_KEY = 'secret-2'";

TEST(ConfigShowCommand, PrintsTheFileWithTheKeyMasked) {
  Installation inst;
  inst.write("config.toml", kConfig);
  const auto result = inst.run({"--config"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Every carriage return is dropped. Both key lines are masked whatever their case, indent or
  // quoting, and are rewritten as lower-case `api_key` with no indent. The comment and the
  // valueless `api_key =` line stay as written.
  EXPECT_EQ(result.out, "Configuration: " + (inst.dir() / "config.toml").string() +
                            "\n\n"
                            "# Agent\n"
                            "  [sender]\n"
                            "server_url = \"https://h.example\"\n"
                            "api_key = \"****\"\n"
                            "# api_key = \"old\"\n"
                            "api_key =\n"
                            "\n"
                            "[Sender.Extra]\n"
                            "api_key = \"****\"\n");
}

TEST(ConfigShowCommand, StylesEachKindOfLine) {
  Installation inst;
  inst.write("config.toml", kConfig);
  const auto result = inst.run({"--config"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  // Each kind of line gets its own style. The heading and table headers share one style, the path
  // and comments another, and masked keys a third. Plain pairs and the valueless line stay
  // unstyled.
  EXPECT_EQ(result.out, "\x1b[1;36mConfiguration:\x1b[0m \x1b[2m" +
                            (inst.dir() / "config.toml").string() +
                            "\x1b[0m\n\n"
                            "\x1b[2m# Agent\x1b[0m\n"
                            "\x1b[1;36m  [sender]\x1b[0m\n"
                            "server_url = \"https://h.example\"\n"
                            "\x1b[33mapi_key = \"****\"\x1b[0m\n"
                            "\x1b[2m# api_key = \"old\"\x1b[0m\n"
                            "api_key =\n"
                            "\n"
                            "\x1b[1;36m[Sender.Extra]\x1b[0m\n"
                            "\x1b[33mapi_key = \"****\"\x1b[0m\n");
}

TEST(ConfigShowCommand, MasksTheKeyHoweverTheFileSpellsIt) {
  Installation inst;
  // The key inside an inline table is masked too, and the whole line is replaced by the masked key
  // alone. The `\r` before a newline is dropped as well.
  inst.write("config.toml",
             "sender = { api_key = 123456789 }\n"
             "[collecte_logs]\n"
             "enabled = true\r\n"
             "[Sender.extra]\n"
             "x = 1\n");
  const auto inline_key = inst.run({"--config"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(inline_key.status, 0) << inline_key.err;
  EXPECT_EQ(inline_key.out, "Configuration: " + (inst.dir() / "config.toml").string() +
                                "\n\napi_key = \"****\"\n[collecte_logs]\nenabled = true\n"
                                "[Sender.extra]\nx = 1\n");
  EXPECT_THAT(inline_key.out, Not(HasSubstr("123456789")));

  // One carriage return is taken from the end of a line, not two.
  inst.write("config.toml", "a = 1\r\r\nb = 2\r");
  const auto returns = inst.run({"--config"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(returns.out,
            "Configuration: " + (inst.dir() / "config.toml").string() + "\n\na = 1\r\nb = 2\n");

  // A quoted key written with a Unicode escape, and an upper-case key holding a multi-line literal
  // string, are both taken as api_key. The masked line replaces all four lines of the literal
  // string.
  inst.write("config.toml",
             "[sender]\n\"api\\u005Fkey\" = \"s3cret\"\nlong = 1\nAPI_KEY = '''\ns3cret\n'''\n");
  const auto escaped = inst.run({"--config"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(escaped.status, 0) << escaped.err;
  EXPECT_EQ(escaped.out, "Configuration: " + (inst.dir() / "config.toml").string() +
                             "\n\n[sender]\napi_key = \"****\"\nlong = 1\napi_key = \"****\"\n");
}

TEST(ConfigShowCommand, EmptyFileShowsTheHeadingOnly) {
  Installation inst;
  // An empty file is not an error: only the heading and its blank line are printed.
  inst.write("config.toml", "");
  const auto result = inst.run({"--config"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Configuration: " + (inst.dir() / "config.toml").string() + "\n\n");
}

TEST(ConfigShowCommand, UnreadableFileIsAnErrorBeforeAnyOutput) {
  struct Case {
    std::string_view name;
    bool file_beside_binary;
    std::string cause;
  };
  // The first case fails on the fallback path. The second writes a byte that is not valid UTF-8,
  // so reading the real file fails. In both cases standard output stays empty and the status is 1.
  const Case cases[] = {
      {"no config.toml: the fallback path is read", false,
       "No such file or directory (os error 2)"},
      {"not UTF-8", true, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    Installation inst;
    TempDir cwd;
    if (c.file_beside_binary) inst.write("config.toml", "api_key = \"caf\xe9\"\n");
    const auto result = inst.run({"--config"}, Opts().cwd(cwd.path()));
    const std::string path =
        c.file_beside_binary ? (inst.dir() / "config.toml").string() : kFallbackName;
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err,
              "Error: Impossible de lire " + path + "\n\nCaused by:\n    " + c.cause + "\n")
        << c.name;
  }
}

// An editor stand-in that records how it was called and fails, as editors sometimes do.
class ConfigEditCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_.write("config.toml", "[sender]\n");
    // The editor appends its argument count and then each argument, each followed by `|`, to
    // `$EDITOR_LOG`, then exits with 3. The tests show that this status does not fail the command.
    write_file(editor(), "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >>\"$EDITOR_LOG\"\nexit 3\n");
    ::chmod(editor().c_str(), 0755);
  }
  fs::path editor() const { return bin_.path() / "my-editor"; }
  fs::path log() const { return bin_.path() / "log"; }
  std::string config() const { return (inst_.dir() / "config.toml").string(); }

  Installation inst_;
  TempDir bin_;
};

TEST_F(ConfigEditCommand, RunsEditorByNameWithThePathOnly) {
  const auto result =
      inst_.run({"--config", "edit"}, Opts()
                                          .env({"EDITOR=my-editor", "EDITOR_LOG=" + log().string()})
                                          .path_first(bin_.path().string()));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Opening " + config() + " via $EDITOR (my-editor)...\n");
  // `1|path|` shows that the editor got exactly one argument, the config path.
  EXPECT_EQ(read_file_or_die(log()), "1|" + config() + "|");
}

TEST_F(ConfigEditCommand, EditorValueIsAProgramNameNotACommandLine) {
  // A value with a space, a semicolon, or nothing at all is neither split nor given to a shell. It
  // is looked up as one program name, which does not exist, so the command fails with status 1
  // after its Opening line. The editor never runs and no file x appears.
  for (const std::string value : {"my-editor -w", "", "my-editor;touch x"}) {
    const auto result = inst_.run({"--config", "edit"},
                                  Opts()
                                      .env({"EDITOR=" + value, "EDITOR_LOG=" + log().string()})
                                      .path_first(bin_.path().string()));
    EXPECT_EQ(result.status, 1) << value;
    EXPECT_EQ(result.out, "Opening " + config() + " via $EDITOR (" + value + ")...\n");
    EXPECT_EQ(result.err, "Error: No such file or directory (os error 2)\n") << value;
    EXPECT_FALSE(fs::exists(log())) << value;
    EXPECT_FALSE(fs::exists(inst_.dir() / "x"));
  }
}

TEST_F(ConfigEditCommand, WithoutEditorOpensTheDefaultTextEditor) {
  const fs::path open_log = bin_.path() / "open.log";
  const auto result =
      inst_.run({"--config", "edit"}, Opts().env({"OPEN_SIM_LOG=" + open_log.string()}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Opening " + config() + " in the default text editor...\n");
  EXPECT_EQ(read_file_or_die(open_log), "open -t " + config() + "\n");
}

TEST_F(ConfigEditCommand, MissingFileStillOpensItsPath) {
  // An installation without config.toml, run from an empty directory, still opens the fallback
  // path and succeeds.
  Installation bare;
  TempDir cwd;
  const fs::path open_log = bin_.path() / "open.log";
  const auto result = bare.run({"--config", "edit"},
                               Opts().env({"OPEN_SIM_LOG=" + open_log.string()}).cwd(cwd.path()));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file_or_die(open_log), std::string("open -t ") + kFallbackName + "\n");
}

}  // namespace
}  // namespace zentrik::testing
