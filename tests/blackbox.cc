/*
 * Runs the built agent as a child process inside a throwaway installation directory, with a
 * controlled environment, for black-box tests. Installation copies the binary into a fresh
 * temporary directory and creates the launchd state directory there. run builds PATH and the
 * environment, forks, and wires three pipes to the child's standard streams. exchange then feeds
 * stdin and drains both outputs with poll until both close or a minute passes. Last, waitpid turns
 * the ending into a shell-style status. TempDir and Installation remove their directories when
 * destroyed.
 */
#include "blackbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/base/file_descriptor.h"

namespace zentrik::testing {
namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir() {
  // mkdtemp replaces the six X's in place and creates a new directory with mode 0700. It fails
  // rather than reuse an existing one.
  std::string pattern = (fs::temp_directory_path() / "zentrik-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Both ends of a new pipe, closed in the child programs: [0] reads, [1] writes.
std::array<FileDescriptor, 2> open_pipe() {
  int fds[2];
  // Only ends that are dup2'd onto descriptors 0 to 2 survive exec, because dup2 clears
  // close-on-exec on the copy.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Feeds `input` to the child through `ends[0]` and collects its two output streams from
// `ends[1]` and `ends[2]`; kills it after a minute. The descriptors are closed on return.
void exchange(std::array<FileDescriptor, 3> ends, std::string_view input, std::string* out,
              std::string* err, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With no input, stdin is closed at once so the child reads end of file. Setting an entry's fd
  // to -1 makes poll ignore it.
  if (input.empty()) ends[0].reset();
  struct pollfd fds[3] = {
      {ends[0].get(), POLLOUT, 0}, {ends[1].get(), POLLIN, 0}, {ends[2].get(), POLLIN, 0}};
  const auto close_end = [&](int i) {
    ends[i].reset();
    fds[i].fd = -1;
  };
  char buffer[16384];
  // Stops once both outputs reach end of file, even if input is left unwritten. The deadline is
  // rechecked on each turn; when it passes, the child is killed and then reaped by run.
  while (fds[1].fd >= 0 || fds[2].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll just loops again, while any other poll error gives up.
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      // Partial writes shrink `input`. A write error, such as a child that closed stdin, closes
      // the end instead of killing the process, because run ignores SIGPIPE.
      const ssize_t n = ::write(fds[0].fd, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      if (n < 0 || input.empty()) close_end(0);
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // A read of zero means end of file; both that and an error close that stream.
      if (n <= 0) {
        close_end(i);
      } else {
        (i == 1 ? out : err)->append(buffer, static_cast<size_t>(n));
      }
    }
  }
}

}  // namespace

fs::path sim_bin_dir() { return fs::path(ZENTRIK_SOURCE_DIR) / "platform-sim" / "bin"; }

void write_file(const fs::path& path, std::string_view content) {
  // The stream is checked only after writing, so a failed open also surfaces as "cannot write".
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file_or_die(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

Installation::Installation() : dir_(make_temp_dir()) {
  // The throwing overload is used, so a missing binary fails the constructor.
  fs::copy_file(ZENTRIK_EDR_BINARY, binary());
  fs::create_directories(launchd_dir());
}

Installation::~Installation() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void Installation::write(const fs::path& relative, std::string_view content) const {
  write_file(dir_ / relative, content);
}

std::string Installation::read(const fs::path& relative) const {
  return read_file_or_die(dir_ / relative);
}

RunResult Installation::run(const std::vector<std::string>& args, const RunOptions& options) const {
  std::string path;
  // Caller directories come first, then the simulated tools, then the system directories, so
  // earlier directories shadow later ones.
  for (const auto& d : options.path_dirs) path += d + ":";
  if (options.stand_ins) path += sim_bin_dir().string() + ":";
  path += "/usr/bin:/bin";
  std::vector<std::string> env = {"PATH=" + path, "HOME=" + dir_.string(),
                                  "LAUNCHCTL_SIM_STATE=" + launchd_dir().string()};
  for (const auto& entry : options.env) {
    // The name keeps its "=", so "HOME=/x" removes the default "HOME=..." before adding the new
    // one.
    const auto name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(entry);
  }

  std::vector<char*> argv = {const_cast<char*>(binary().c_str())};
  // argv[0] points into binary_path, which stays alive through the fork and exec.
  const std::string binary_path = binary().string();
  argv[0] = const_cast<char*>(binary_path.c_str());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const fs::path cwd = options.cwd.empty() ? dir_ : options.cwd;

  auto in = open_pipe();
  auto out = open_pipe();
  auto err = open_pipe();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0].get(), 0);
    ::dup2(out[1].get(), 1);
    ::dup2(err[1].get(), 2);
    // Exit codes 125 (the hook refused), 126 (chdir failed) and 127 (exec failed) tell each
    // child-side failure apart.
    if (options.in_child && !options.in_child()) ::_exit(125);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent closes the child's ends so that end of file arrives once the child and its
  // descendants exit.
  in[0].reset();
  out[1].reset();
  err[1].reset();
  ::signal(SIGPIPE, SIG_IGN);
  RunResult result;
  exchange({std::move(in[1]), std::move(out[0]), std::move(err[0])}, options.stdin_text,
           &result.out, &result.err, pid);
  int status = 0;
  // Retried while interrupted. The status follows the shell's convention: killing at the deadline
  // with SIGKILL (9) gives 137.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

}  // namespace zentrik::testing
