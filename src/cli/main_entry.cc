#include "cli/main_entry.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_args.h"
#include "cli/dispatch.h"
#include "cli/report.h"
#include "common/base/console.h"

namespace zentrik {
namespace {

// The error report and status 1, for what no command turned into an error value.
int report_failure(const Error& error) {
  std::fflush(stdout);
  std::fputs(format_error_report(error).c_str(), stderr);
  return 1;
}

// A write to standard output that failed. A reader that went away (a closed pipe, as in
// `zentrik-edr --stats threats | head -1`) ends the run quietly, as the standard tools do; any
// other failure (a full disk, /dev/full) is reported. Either way the run failed: what it printed
// is not all there.
int output_failed(int err) {
  if (err == EPIPE) return 1;
  Error error = err != 0 ? Error::from_errno(err) : Error("write error");
  return report_failure(std::move(error).context("Impossible d'ecrire sur la sortie standard"));
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_cli(args);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }
  return dispatch(std::get<Cli>(parsed));
}

}  // namespace

int run_main(int argc, char** argv) {
  // Line by line whatever standard output is, so that a run killed while it waits (for the
  // network, a child, an answer) leaves every line printed before the wait in a file or pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  init_styling();
  int status;
  errno = 0;
  try {
    status = run(argc, argv);
  } catch (const std::system_error& e) {
    // The formatting library throws when a write fails; its error code is the system's.
    if (std::ferror(stdout)) return output_failed(e.code().value());
    status = report_failure(Error(e.what()));
  } catch (const std::exception& e) {
    status = report_failure(Error(e.what()));
  }
  // The errno of the failed write, when standard output failed before this final flush: the
  // commands end soon after their last write, which makes no further failing call.
  const int earlier = errno;
  const bool flushed = std::fflush(stdout) == 0;
  const int err = flushed ? earlier : errno;
  // A command that failed has said so already; its status stands.
  if ((!flushed || std::ferror(stdout)) && status == 0) return output_failed(err);
  return status;
}

}  // namespace zentrik
