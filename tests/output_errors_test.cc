// What reaches standard output, and what happens when it cannot: lines written as they are
// printed, a failed write reported as a failed run, a reader that goes away ending it quietly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "blackbox.h"
#include "common/base/file_descriptor.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  std::string err;
  int status = -1;  // exit code; 128 + signal number when killed
};

// Starts `zentrik-edr <args>` from the installation with standard output on `out` and SIGPIPE
// ignored or not (parents differ), then calls `meanwhile` and waits for the tool.
template <class Meanwhile>
ToolRun run_with_stdout(const Installation& inst, const std::vector<std::string>& args, int out,
                        bool ignore_sigpipe, Meanwhile meanwhile) {
  const fs::path err = inst.dir() / "stderr.txt";
  const std::string path = "PATH=" + sim_bin_dir().string() + ":/usr/bin:/bin";
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (::chdir(inst.dir().c_str()) != 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        !std::freopen(err.c_str(), "w", stderr)) {
      _exit(127);
    }
    std::vector<char*> argv{const_cast<char*>("zentrik-edr")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    char* env[] = {const_cast<char*>(path.c_str()), const_cast<char*>("NO_COLOR=1"), nullptr};
    ::execve("./zentrik-edr", argv.data(), env);
    _exit(127);
  }
  meanwhile();
  int status = 0;
  ::waitpid(child, &status, 0);
  ToolRun result;
  result.err = read_file_or_die(err);
  result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

std::string threats(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text +=
        R"({"@timestamp":"2025-03-01T08:15:00Z","rule.name":"Rule )" + std::to_string(i) +
        R"(","rule.severity":"high","rule.engine":"sigma","event.kind":"alert","hostname":"h"})" +
        "\n";
  }
  return text;
}

TEST(OutputErrors, FullDeviceIsAFailedRun) {
  Installation inst;
  inst.write("data/threats.jsonl", threats(3000));
  const std::string report =
      "Error: Impossible d'ecrire sur la sortie standard\n\nCaused by:\n"
      "    No space left on device (os error 28)\n";
  const FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--infos"},
                                             {"--stats", "threats"},
                                             {"--stats", "logs"},
                                             {"--version"},
                                             {"--help"},
                                             {}}) {
    SCOPED_TRACE(args.empty() ? "overview" : args[0]);
    const auto result = run_with_stdout(inst, args, full.get(), false, [] {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, report);
  }
}

TEST(OutputErrors, ReaderThatGoesAwayEndsTheRunQuietly) {
  Installation inst;
  inst.write("data/threats.jsonl", threats(20000));
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    FileDescriptor read_end(fds[0]), write_end(fds[1]);
    std::string first_line;
    const auto result =
        run_with_stdout(inst, {"--stats", "threats"}, write_end.get(), ignored, [&] {
          write_end.reset();
          // Like `head -1`: one line, then the reader goes away.
          char c;
          while (::read(read_end.get(), &c, 1) == 1 && c != '\n') first_line += c;
          read_end.reset();
        });
    EXPECT_EQ(first_line, "Menaces detectees: (filtre: tout)");
    EXPECT_EQ(result.status, ignored ? 1 : 128 + SIGPIPE);
    EXPECT_EQ(result.err, "");
  }
}

// A server that takes the connection and never answers: the check waits, and the tool is killed
// while it does. The line printed before the wait is in the file.
TEST(OutputErrors, LinePrintedBeforeAWaitIsInTheFile) {
  const FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(socket.valid());
  const int listener = socket.get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  Installation inst;
  inst.write("config.toml", "[sender]\nserver_url = \"https://127.0.0.1:" +
                                std::to_string(ntohs(address.sin_port)) +
                                "/api/edr\"\napi_key = \"cle\"\n");
  const fs::path out = inst.dir() / "out.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(inst.dir().c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout)) _exit(127);
    ::execl("./zentrik-edr", "zentrik-edr", "--update", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Bounded: the check itself gives up after 15 seconds.
  std::string seen;
  for (int i = 0; i < 100 && seen.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = read_file_or_die(out);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file_or_die(out), "Verification des mises a jour...\n");
}

}  // namespace
}  // namespace zentrik::testing
