// `--setup` run as an administrator runs it: answers piped in, or typed on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "blackbox.h"
#include "common/base/file_descriptor.h"
#include "common/config/formats/toml_library.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The build's default server URL. The prompts show it in brackets, and it is used when the URL
// answer is empty or missing.
const std::string kDefaultUrl = ZENTRIK_DEFAULT_SERVER_URL;
// On POSIX, backslashes and the colon are ordinary characters, so this whole string is one file
// name, created relative to the working directory.
constexpr const char* kFallbackName = "C:\\Program Files\\Zentrik\\config.toml";

// Parses the file as TOML and returns sender.<key>, or "<missing>" when the key is absent or not a
// string, so a missing key never compares equal to an empty one.
std::string sender(const fs::path& path, const char* key) {
  const toml::table table = toml::parse(read_file_or_die(path));
  return table["sender"][key].value<std::string>().value_or("<missing>");
}

// The two prompts come back to back: piped answers are not echoed, so no newline separates them.
std::string prompts() {
  return "Zentrik EDR Agent - Setup\n\nURL du serveur Zentrik [" + kDefaultUrl + "]: Cle API: ";
}

// The answer's surrounding spaces and trailing carriage return are dropped, the CRLF line endings
// in the file become LF, and other keys and sections keep their values and order.
TEST(SetupCommand, RewritesConfigBesideTheExecutable) {
  Installation inst;
  inst.write("config.toml",
             "[agent]\ndata_dir = \"data\"\n\n[sender]\r\nserver_url = \"old\"\r\n"
             "api_key = \"old\"\r\nbatch_size = 5\n");
  const auto result = inst.run({"--setup"}, Opts().input("  https://a.example/api/edr \r\nk-1\n"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const fs::path path = inst.dir() / "config.toml";
  EXPECT_EQ(result.out, prompts() + "OK Configuration ecrite dans " + path.string() + "\n");
  EXPECT_EQ(inst.read("config.toml"),
            "[agent]\ndata_dir = \"data\"\n\n[sender]\nserver_url = \"https://a.example/api/edr\"\n"
            "api_key = \"k-1\"\nbatch_size = 5\n");
}

// With no input at all, the URL falls back to the default and the key becomes empty, yet the run
// still succeeds.
TEST(SetupCommand, EndOfInputGivesTheDefaultUrlAndAnEmptyKey) {
  Installation inst;
  inst.write("config.toml", "[sender]\nserver_url = \"old\"\napi_key = \"old\"\n");
  const auto result = inst.run({"--setup"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(sender(inst.dir() / "config.toml", "server_url"), kDefaultUrl);
  EXPECT_EQ(sender(inst.dir() / "config.toml", "api_key"), "");
}

// With no config.toml beside the binary, the write goes to the fallback name in the working
// directory; the empty first line selects the default URL.
TEST(SetupCommand, WithoutConfigBesideTheExecutableWritesTheFallbackPath) {
  Installation inst;
  TempDir cwd;
  const auto result = inst.run({"--setup"}, Opts().input("\nk\"\\2\n").cwd(cwd.path()));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(std::string("OK Configuration ecrite dans ") + kFallbackName));
  const fs::path written = cwd.path() / kFallbackName;
  ASSERT_TRUE(fs::exists(written));
  EXPECT_FALSE(fs::exists(inst.dir() / "config.toml"));
  EXPECT_EQ(sender(written, "server_url"), kDefaultUrl);
  // A key holding a quote and a backslash reads back unchanged, so the writer must escape both.
  EXPECT_EQ(sender(written, "api_key"), "k\"\\2");
  struct stat st;
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  // The written file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Checks both directions: NO_COLOR leaves no escape sequence anywhere, while CLICOLOR_FORCE styles
// the title, the bracketed default and the OK.
TEST(SetupCommand, StylesOnlyWhenAsked) {
  Installation inst;
  inst.write("config.toml", "");
  auto plain = inst.run({"--setup"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_THAT(plain.out, HasSubstr("[" + kDefaultUrl + "]: "));
  EXPECT_THAT(plain.out, Not(HasSubstr("\x1b[")));
  auto styled = inst.run({"--setup"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_THAT(styled.out, HasSubstr("\x1b[1;36mZentrik EDR Agent - Setup\x1b[0m\n"));
  EXPECT_THAT(styled.out, HasSubstr("[\x1b[2m" + kDefaultUrl + "\x1b[0m]: "));
  EXPECT_THAT(styled.out, HasSubstr("\x1b[1;32mOK\x1b[0m Configuration ecrite dans "));
}

// Each failure: status 1, the final report, and config.toml as it was.
TEST(SetupCommand, FailuresLeaveTheFileAsItWas) {
  struct Case {
    std::string_view name;
    std::string content;
    std::string input;
    std::string err;
  };
  // A key set through a dotted name under no table header; for this file the test expects the
  // rewrite to fail.
  const std::string dotted = "sender.api_key = \"o\"\n";
  // Invalid UTF-8 in either answer, or in the file itself, stops the run with the same message.
  const Case cases[] = {
      {"answer not UTF-8", "[sender]\n", "https://caf\xe9\nk\n",
       "Error: stream did not contain valid UTF-8\n"},
      {"key not UTF-8", "[sender]\n", "u\n\xff\n", "Error: stream did not contain valid UTF-8\n"},
      {"file not UTF-8", "[sender]\napi_key = \"\xe9\"\n", "u\nk\n",
       "Error: stream did not contain valid UTF-8\n"},
      {"rewrite would not parse", dotted, "u\nk\n",
       "Error: Impossible d'ecrire {}\n\nCaused by:\n"},
  };
  for (const auto& c : cases) {
    Installation inst;
    inst.write("config.toml", c.content);
    const auto result = inst.run({"--setup"}, Opts().input(c.input));
    EXPECT_EQ(result.status, 1) << c.name;
    const std::string path = (inst.dir() / "config.toml").string();
    std::string expected = c.err;
    // {} stands for the config path. When it is present, only the start of stderr is compared,
    // because the cause text follows it.
    if (const auto at = expected.find("{}"); at != std::string::npos) {
      expected.replace(at, 2, path);
      EXPECT_THAT(result.err, ::testing::StartsWith(expected)) << c.name;
    } else {
      EXPECT_EQ(result.err, expected) << c.name;
    }
    EXPECT_THAT(result.out, Not(HasSubstr("OK "))) << c.name;
    // Every failure leaves the file exactly as it was, byte for byte.
    EXPECT_EQ(inst.read("config.toml"), c.content) << c.name;
  }
}

TEST(SetupCommand, FailedWriteIsReportedWithThePath) {
  Installation inst;
  TempDir cwd;
  // The fallback file is a link into a directory that does not exist: nothing can be written
  // there, whoever runs the test.
  fs::create_symlink(cwd.path() / "missing" / "config.toml", cwd.path() / kFallbackName);
  const auto result = inst.run({"--setup"}, Opts().input("u\nk\n").cwd(cwd.path()));
  // Writing through the dangling link fails, and the report names the fallback file and the OS
  // error.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string("Error: Impossible d'ecrire ") + kFallbackName +
                            "\n\nCaused by:\n    No such file or directory (os error 2)\n");
  EXPECT_THAT(result.out, Not(HasSubstr("OK ")));
  // The tool does not create the missing directory that the link points into.
  EXPECT_FALSE(fs::exists(cwd.path() / "missing"));
}

// A terminal session with the tool: what it printed, and the terminal's settings at the end.
struct TerminalRun {
  std::string screen;
  // Stays -1 when forkpty fails.
  int status = -1;
  // Whether ECHO is set on the terminal after the tool has exited.
  bool echo_after = false;
};

// Runs the tool on a pseudo-terminal, typing `url_keys` at the first prompt and `key_keys` at
// the second once the tool has turned echo off (typing earlier would race with it).
TerminalRun run_on_terminal(const Installation& inst, const std::string& url_keys,
                            const std::string& key_keys) {
  TerminalRun run;
  int master = -1;
  const std::string binary = inst.binary().string();
  const std::string dir = inst.dir().string();
  // The child gets the pseudo-terminal as its controlling terminal and standard streams. It exits
  // 126 if it cannot enter the installation directory and 127 if execve fails.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    // A minimal environment: PATH with the simulated tools first, and NO_COLOR so the screen holds
    // plain text.
    const std::string path = "PATH=" + sim_bin_dir().string() + ":/usr/bin:/bin";
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--setup"), nullptr};
    char* envp[] = {const_cast<char*>(path.c_str()), const_cast<char*>("NO_COLOR=1"), nullptr};
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  const FileDescriptor terminal(master);

  // One deadline covers the whole session. The waits below stop at it rather than fail, leaving
  // the assertions to report what the screen holds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Appends one read of up to 4096 bytes to the screen. Returns false on timeout, poll error, end
  // of file or read error.
  auto read_some = [&](int timeout_ms) {
    struct pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    run.screen.append(buffer, static_cast<size_t>(n));
    return true;
  };
  auto wait_for_text = [&](std::string_view text) {
    while (run.screen.find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      read_some(100);
    }
  };
  auto echo_on = [&] {
    struct termios t;
    return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0;
  };

  // The URL is typed only once its prompt is on screen.
  wait_for_text("]: ");
  EXPECT_EQ(::write(master, url_keys.data(), url_keys.size()),
            static_cast<ssize_t>(url_keys.size()));
  wait_for_text("Cle API: ");
  // Polls every 5 ms until the tool clears ECHO on the terminal, so the key is typed while it is
  // hidden.
  while (echo_on() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(::write(master, key_keys.data(), key_keys.size()),
            static_cast<ssize_t>(key_keys.size()));
  // Drains output until 200 ms pass with nothing new or the terminal closes.
  while (std::chrono::steady_clock::now() < deadline && read_some(200)) {
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Once the tool has gone, what it left the terminal set to.
  run.echo_after = echo_on();
  // A death by signal is folded into the shell convention; for example, SIGINT (2) gives 130.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(SetupCommand, KeyTypedOnATerminalIsNotEchoed) {
  Installation inst;
  inst.write("config.toml", "[sender]\n");
  const TerminalRun run = run_on_terminal(inst, "https://tty.example/api/edr\n", "s3cr3t-key\n");
  EXPECT_EQ(run.status, 0) << run.screen;
  // The URL is echoed as typed; the key is not, and the line still ends after the key prompt.
  EXPECT_THAT(run.screen, HasSubstr("https://tty.example/api/edr"));
  EXPECT_THAT(run.screen, Not(HasSubstr("s3cr3t")));
  // The terminal turns the tool's newline into CR LF, so the key prompt is followed directly by
  // that line end and then the OK line.
  EXPECT_THAT(run.screen, HasSubstr("Cle API: \r\nOK Configuration ecrite dans "));
  // Echo must be back on after the hidden answer.
  EXPECT_TRUE(run.echo_after);
  EXPECT_EQ(sender(inst.dir() / "config.toml", "api_key"), "s3cr3t-key");
  EXPECT_EQ(sender(inst.dir() / "config.toml", "server_url"), "https://tty.example/api/edr");
}

// Ctrl-D ends the input and the file is still written; Ctrl-C kills the tool by SIGINT before
// anything is written. In both cases echo must be on again once the tool has gone.
TEST(SetupCommand, TerminalEchoComesBackWhateverEndsTheHiddenAnswer) {
  struct Case {
    std::string_view name;
    std::string keys;  // typed at the key prompt
    int status;
    bool written;
  };
  const Case cases[] = {
      {"end of input (Ctrl-D)", "\x04", 0, true},
      {"interrupt (Ctrl-C)", "\x03", 128 + SIGINT, false},
  };
  for (const auto& c : cases) {
    Installation inst;
    inst.write("config.toml", "[sender]\n");
    const TerminalRun run = run_on_terminal(inst, "https://tty.example\n", c.keys);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.screen;
    EXPECT_TRUE(run.echo_after) << c.name;
    // Any change to the file's content counts as written.
    EXPECT_EQ(inst.read("config.toml") != "[sender]\n", c.written) << c.name;
  }
}

}  // namespace
}  // namespace zentrik::testing
