#include "common/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "common/base/file_descriptor.h"

extern char** environ;

namespace zentrik {
namespace {

// posix_spawn file actions and argv, released on every path.
class Spawn {
 public:
  Spawn(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_init(&actions_);
    argv_.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;
  ~Spawn() { posix_spawn_file_actions_destroy(&actions_); }

  posix_spawn_file_actions_t* actions() { return &actions_; }

  // With `own_group`, the child leads a new process group, so that it can be killed together
  // with whatever it started.
  Result<pid_t> start(bool own_group = false) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_group) {
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv_[0], &actions_, &attr, argv_.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(Error::from_errno(rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  std::vector<char*> argv_;
};

// The exit status that waitpid reported.
ExitStatus decode(int status) {
  ExitStatus result;
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.signal = WTERMSIG(status);
  } else {
    result.code = WEXITSTATUS(status);
  }
  return result;
}

ExitStatus wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return decode(status);
}

struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};

// A pipe whose two ends are closed in the child programs. pipe2 would set the flag atomically but
// macOS lacks it; between pipe and fcntl another thread could start a child that inherits the
// ends, but the tool starts its children from one thread only, so that window never matters.
Result<Pipe> open_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) return fail(Error::from_errno(errno));
  Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
  if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
    return fail(Error::from_errno(errno));
  }
  return pipe;
}

using Clock = std::chrono::steady_clock;

// How a bounded read of a child's two streams ended.
enum class DrainEnd { kClosed, kTimedOut, kOverflow };

// Reads both pipes until they close, `deadline` passes or a stream exceeds `max` bytes (what
// fits is kept). Both descriptors are closed on return.
DrainEnd drain_bounded(FileDescriptor out_fd, FileDescriptor err_fd, std::string* out,
                       std::string* err, Clock::time_point deadline, size_t max) {
  FileDescriptor* owners[2] = {&out_fd, &err_fd};
  struct pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {err_fd.get(), POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  char buffer[16384];
  DrainEnd end = DrainEnd::kClosed;
  while (open_count > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      end = DrainEnd::kTimedOut;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2 && end == DrainEnd::kClosed; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        owners[i]->reset();
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      const size_t room = max - std::min(max, sinks[i]->size());
      sinks[i]->append(buffer, std::min(room, static_cast<size_t>(n)));
      if (static_cast<size_t>(n) > room) end = DrainEnd::kOverflow;
    }
    if (end != DrainEnd::kClosed) break;
  }
  return end;
}

// Waits for `pid` until `deadline`; nothing when it is still running then.
std::optional<ExitStatus> wait_until(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return decode(status);
    if (done < 0 && errno != EINTR) return ExitStatus{true, 0, SIGKILL};
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Error timed_out(const std::string& program, std::chrono::milliseconds timeout) {
  return Error(program + " did not end within " + std::to_string(timeout.count()) + " ms");
}

}  // namespace

Result<CapturedOutput> run_captured(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const ChildLimits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  auto out_pipe = open_pipe();
  if (!out_pipe) return fail(out_pipe.error());
  auto err_pipe = open_pipe();
  if (!err_pipe) return fail(err_pipe.error());
  Spawn spawn(program, args);
  posix_spawn_file_actions_addopen(spawn.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(spawn.actions(), out_pipe->write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(spawn.actions(), err_pipe->write_end.get(), STDERR_FILENO);
  auto pid = spawn.start(/*own_group=*/true);
  // Only the child writes: the pipes end when it and its own children are gone.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();
  if (!pid) return fail(pid.error());
  CapturedOutput result;
  const DrainEnd end = drain_bounded(std::move(out_pipe->read_end), std::move(err_pipe->read_end),
                                     &result.out, &result.err, deadline, limits.max_output);
  if (end == DrainEnd::kOverflow) {
    ::kill(-*pid, SIGKILL);
    result.status = wait_for(*pid);
    return result;
  }
  std::optional<ExitStatus> status;
  if (end == DrainEnd::kClosed) status = wait_until(*pid, deadline);
  if (!status) {
    // The group goes too: a child of the child may hold on to the output or go on working.
    ::kill(-*pid, SIGKILL);
    (void)wait_for(*pid);
    return fail(timed_out(program, limits.timeout));
  }
  result.status = *status;
  return result;
}

Result<ExitStatus> run_inherited(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds timeout) {
  std::fflush(stdout);
  const Clock::time_point deadline = Clock::now() + timeout;
  Spawn spawn(program, args);
  auto pid = spawn.start();
  if (!pid) return fail(pid.error());
  if (auto status = wait_until(*pid, deadline)) return *status;
  ::kill(*pid, SIGKILL);
  (void)wait_for(*pid);
  return fail(timed_out(program, timeout));
}

Result<ExitStatus> run_inherited(const std::string& program, const std::vector<std::string>& args) {
  std::fflush(stdout);
  Spawn spawn(program, args);
  auto pid = spawn.start();
  if (!pid) return fail(pid.error());
  return wait_for(*pid);
}

}  // namespace zentrik
