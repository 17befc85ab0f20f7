/*
 * Drives run_setup on in-memory streams. The SetupDialogue fixture feeds a string as input and
 * captures the output in a memory stream. It then reads the written config.toml back with a TOML
 * parser to check the stored server URL and API key. The tests cover the exact prompts, plain and
 * styled, the trimming of answers, the default URL, input that is not UTF-8, a failed write, and
 * how read_answer splits lines.
 */
#include "cli/commands/setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "blackbox.h"
#include "common/base/console.h"
#include "common/config/formats/toml_library.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::read_file_or_die;
using testing::TempDir;

// Runs the dialogue on `input` in memory; keeps what it printed.
class SetupDialogue : public ::testing::Test {
 protected:
  // Styling is a process-wide switch. Turning it off here keeps a styled test from changing the
  // next test's output.
  void TearDown() override { set_styling(false); }

  Status run(std::string_view input) {
    input_ = std::string(input);
    // fmemopen refuses an empty buffer on some C libraries: an empty input is /dev/null.
    std::FILE* in = input_.empty() ? std::fopen("/dev/null", "r")
                                   : ::fmemopen(input_.data(), input_.size(), "r");
    char* out_buffer = nullptr;
    size_t out_size = 0;
    // open_memstream fills out_buffer and out_size only once the stream is flushed or closed. That
    // is why printed_ is assigned after the fclose.
    std::FILE* out = ::open_memstream(&out_buffer, &out_size);
    Status status = run_setup(in, out, path());
    std::fclose(in);
    std::fclose(out);
    printed_.assign(out_buffer, out_size);
    std::free(out_buffer);
    return status;
  }

  fs::path path() const { return dir_.path() / "config.toml"; }
  std::string sender(const char* key) const {
    const toml::table table = toml::parse(read_file_or_die(path()));
    // A key absent from the [sender] table reads as "<missing>", so a check fails on that text
    // instead of throwing.
    return table["sender"][key].value<std::string>().value_or("<missing>");
  }

  TempDir dir_;
  std::string input_;
  std::string printed_;
};

TEST_F(SetupDialogue, PrintsPromptsAndTheWrittenPath) {
  // A memory stream is not a terminal, so read_hidden_answer reads the key as read_answer does and
  // writes no newline. That is why "Cle API: " runs straight into "OK".
  ASSERT_TRUE(run("https://a.example/api/edr\nsecret\n"));
  EXPECT_EQ(printed_, "Zentrik EDR Agent - Setup\n\nURL du serveur Zentrik [" +
                          std::string(ZENTRIK_DEFAULT_SERVER_URL) +
                          "]: Cle API: OK Configuration ecrite dans " + path().string() + "\n");
  EXPECT_EQ(sender("server_url"), "https://a.example/api/edr");
  EXPECT_EQ(sender("api_key"), "secret");
}

TEST_F(SetupDialogue, StylesHeadingPlaceholderAndMarker) {
  set_styling(true);
  ASSERT_TRUE(run("\n\n"));
  EXPECT_EQ(printed_,
            "\x1b[1;36mZentrik EDR Agent - Setup\x1b[0m\n\nURL du serveur Zentrik [\x1b[2m" +
                std::string(ZENTRIK_DEFAULT_SERVER_URL) +
                "\x1b[0m]: Cle API: \x1b[1;32mOK\x1b[0m Configuration ecrite dans " +
                path().string() + "\n");
}

TEST_F(SetupDialogue, TrimsAnswersAndFallsBackToTheDefaultUrl) {
  struct Case {
    std::string_view input;
    std::string url;
    std::string key;
  };
  // Example: in "  \t\r\n  k 1 \r\n" the URL line trims to empty and takes the default, while the
  // key trims to "k 1". An input without a final newline still yields its last line.
  const Case cases[] = {
      {"\n\n", ZENTRIK_DEFAULT_SERVER_URL, ""},
      {"", ZENTRIK_DEFAULT_SERVER_URL, ""},
      {"  \t\r\n  k 1 \r\n", ZENTRIK_DEFAULT_SERVER_URL, "k 1"},
      {" https://b.example \r\nkey", "https://b.example", "key"},
      {"https://c.example\n", "https://c.example", ""},
      {"u\"\\\nk\"\\\x01\n", "u\"\\", "k\"\\\x01"},
  };
  for (const auto& c : cases) {
    // Each case starts with no config file, so a value left by the previous case cannot pass its
    // checks.
    std::filesystem::remove(path());
    ASSERT_TRUE(run(c.input)) << c.input;
    EXPECT_EQ(sender("server_url"), c.url) << c.input;
    EXPECT_EQ(sender("api_key"), c.key) << c.input;
  }
}

TEST_F(SetupDialogue, InputThatIsNotUtf8WritesNothing) {
  for (std::string_view input : {"caf\xe9\nkey\n", "https://a.example\nk\xff\n"}) {
    const auto status = run(input);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "stream did not contain valid UTF-8");
    EXPECT_FALSE(fs::exists(path()));
  }
}

TEST_F(SetupDialogue, ReportsAFailedWriteWithoutTheSuccessLine) {
  fs::create_directory(path());  // a directory where the file should be
  const auto status = run("u\nk\n");
  ASSERT_FALSE(status);
  // The success marker must be absent when write_setup_config_at fails.
  EXPECT_THAT(printed_, ::testing::Not(::testing::HasSubstr("OK")));
}

TEST(ReadAnswer, ReadsOneLineAtATime) {
  std::string input = "one\r\ntwo";
  std::FILE* in = ::fmemopen(input.data(), input.size(), "r");
  // read_answer removes only the line feed, so the "\r" stays. Once input is exhausted, the answer
  // is empty rather than an error.
  EXPECT_EQ(read_answer(in), "one\r");
  EXPECT_EQ(read_answer(in), "two");
  EXPECT_EQ(read_answer(in), "");
  std::fclose(in);
}

}  // namespace
}  // namespace zentrik
