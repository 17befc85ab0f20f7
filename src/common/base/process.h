// Running child programs found through PATH, one at a time, waited for.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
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

// Bounds on a child whose output the tool reads: a program that hangs, or leaves a child of its
// own holding the output, must not hang the tool, and one that prints without end must not take
// its memory.
struct ChildLimits {
  std::chrono::milliseconds timeout;  // from the start to the end of the output and of the child
  size_t max_output;                  // bytes kept of each stream; the child is ended beyond
};

// What the tool gives a system program that answers a question (sw_vers, launchctl): a real one
// answers in milliseconds with a few hundred bytes.
inline constexpr ChildLimits kQueryLimits{std::chrono::seconds(5), size_t{64} << 10};

// Runs `program` (searched in PATH) with `args`, standard input closed (read from /dev/null),
// standard output and standard error captured, within `limits`: every child whose output the
// tool reads is bounded. Fails when the program cannot be started, with the system's error ("No
// such file or directory (os error 2)"). The child runs in a process group of its own; past the
// time limit the whole group is killed and the run fails with "{program} did not end within {n}
// ms", as if it could not be started. Output beyond `max_output` on a stream is dropped and the
// group killed: what was kept is returned, with the child's end (by the signal).
Result<CapturedOutput> run_captured(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const ChildLimits& limits);

// Runs `program` (searched in PATH) with `args` on the tool's own standard streams, after
// flushing standard output so the console keeps its order. Fails only when the program cannot
// be started.
Result<ExitStatus> run_inherited(const std::string& program, const std::vector<std::string>& args);

// The same, killed past `timeout` (a failure as above). For programs that answer by themselves;
// the ones an administrator works in (an editor, an installer) keep no limit.
Result<ExitStatus> run_inherited(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::milliseconds timeout);

}  // namespace zentrik
