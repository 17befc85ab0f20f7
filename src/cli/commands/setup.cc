#include "cli/commands/setup.h"

#include <fmt/format.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "cli/commands/commands.h"
#include "cli/config_file.h"
#include "common/base/console.h"
#include "common/base/utf8.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultServerUrl = ZENTRIK_DEFAULT_SERVER_URL;

// The terminal settings to put back if a signal ends the run while echo is off.
int g_hidden_fd = -1;
struct termios g_saved_termios;

void restore_echo_and_reraise(int sig) {
  ::tcsetattr(g_hidden_fd, TCSANOW, &g_saved_termios);
  // The handler was reset on entry (SA_RESETHAND): the signal now takes its default course.
  ::raise(sig);
}

// Turns the terminal's echo off for its lifetime and puts the settings back on every way out:
// return, error, or one of the signals that end the process.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &saved_) != 0) return;
    g_hidden_fd = fd;
    g_saved_termios = saved_;
    for (size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction current;
      // A signal that the caller ignores or handles keeps its handling.
      if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action = {};
      action.sa_handler = restore_echo_and_reraise;
      action.sa_flags = SA_RESETHAND;
      sigemptyset(&action.sa_mask);
      installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
    }
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    for (size_t i = 0; i < kSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    g_hidden_fd = -1;
  }

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  int fd_;
  struct termios saved_ = {};
  bool active_ = false;
  std::array<bool, 3> installed_ = {};
  std::array<struct sigaction, 3> previous_ = {};
};

Status flush(std::FILE* out) {
  if (std::fflush(out) != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

Result<std::string> read_answer(std::FILE* in) {
  char* buffer = nullptr;
  size_t capacity = 0;
  errno = 0;
  const ssize_t n = ::getline(&buffer, &capacity, in);
  const int saved_errno = errno;
  std::string line;
  if (n > 0) line.assign(buffer, static_cast<size_t>(n));
  std::free(buffer);
  if (n < 0 && std::ferror(in)) return fail(Error::from_errno(saved_errno ? saved_errno : EIO));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return line;
}

Result<std::string> read_hidden_answer(std::FILE* in, std::FILE* out) {
  const int fd = ::fileno(in);
  if (fd < 0 || ::isatty(fd) != 1) return read_answer(in);
  Result<std::string> answer;
  {
    EchoOff echo_off(fd);
    answer = read_answer(in);
  }
  // The typed line feed was not echoed: end the prompt's line ourselves.
  std::fputs("\n", out);
  return answer;
}

Status run_setup(std::FILE* in, std::FILE* out, const fs::path& path) {
  fmt::print(out, "{}\n\n", paint(style::bold_cyan, "Zentrik EDR Agent - Setup"));
  fmt::print(out, "URL du serveur Zentrik [{}]: ", paint(style::dim, kDefaultServerUrl));
  if (auto flushed = flush(out); !flushed) return flushed;
  auto url_answer = read_answer(in);
  if (!url_answer) return fail(url_answer.error());

  std::fputs("Cle API: ", out);
  if (auto flushed = flush(out); !flushed) return flushed;
  auto key_answer = read_hidden_answer(in, out);
  if (!key_answer) return fail(key_answer.error());

  std::string_view server_url = trim(*url_answer);
  if (server_url.empty()) server_url = kDefaultServerUrl;
  const std::string_view api_key = trim(*key_answer);

  auto written = write_setup_config_at(path, server_url, api_key);
  if (!written) return fail(written.error());
  fmt::print(out, "{} Configuration ecrite dans {}\n", paint(style::bold_green, "OK"),
             written->string());
  return {};
}

Status cmd_setup() { return run_setup(stdin, stdout, config_path()); }

}  // namespace zentrik
