// Runs a command several times with its standard output to /dev/null and prints, on one line,
// the medians of its wall time and of its CPU time (user, system, their sum) in seconds, and the
// largest peak resident memory in KiB:
//   run_measure WARMUPS RUNS COMMAND [ARGS...]
//   -> "wall cpu user sys maxrss_kib"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Sample {
  double wall = 0, user = 0, sys = 0;
  long maxrss_kib = 0;
};

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

bool run_once(char** argv, Sample* sample) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    ::execvp(argv[0], argv);
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  sample->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample->user = seconds(usage.ru_utime);
  sample->sys = seconds(usage.ru_stime);
  sample->maxrss_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run_measure: %s failed (status %d)\n", argv[0], status);
    return false;
  }
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: run_measure WARMUPS RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  const int warmups = std::atoi(argv[1]);
  const int runs = std::max(1, std::atoi(argv[2]));
  Sample sample;
  for (int i = 0; i < warmups; ++i) {
    if (!run_once(argv + 3, &sample)) return 1;
  }
  std::vector<double> wall, cpu, user, sys;
  long maxrss = 0;
  for (int i = 0; i < runs; ++i) {
    if (!run_once(argv + 3, &sample)) return 1;
    wall.push_back(sample.wall);
    cpu.push_back(sample.user + sample.sys);
    user.push_back(sample.user);
    sys.push_back(sample.sys);
    maxrss = std::max(maxrss, sample.maxrss_kib);
  }
  std::printf("%.6f %.6f %.6f %.6f %ld\n", median(wall), median(cpu), median(user), median(sys),
              maxrss);
  return 0;
}
