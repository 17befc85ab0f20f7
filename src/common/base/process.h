// Running child programs found through PATH, one at a time, waited for.
#pragma once

#include <string>
#include <vector>

#include "common/base/error.h"

namespace zentrik {

// How a child program ended: with an exit code, or killed by a signal.
struct ExitStatus {
  bool signaled = false;
  int code = 0;    // exit code, when not signaled
  int signal = 0;  // signal number, when signaled

  bool success() const { return !signaled && code == 0; }
};

// What a child program printed, and how it ended.
struct CapturedOutput {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs `program` (searched in PATH) with `args`, standard input closed (read from /dev/null),
// standard output and standard error captured. Fails only when the program cannot be started;
// the error is the system's ("No such file or directory (os error 2)").
Result<CapturedOutput> run_captured(const std::string& program,
                                    const std::vector<std::string>& args);

// Runs `program` (searched in PATH) with `args` on the tool's own standard streams, after
// flushing standard output so the console keeps its order. Fails only when the program cannot
// be started.
Result<ExitStatus> run_inherited(const std::string& program, const std::vector<std::string>& args);

}  // namespace zentrik
