#include "cli/main_entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "cli/dispatch.h"
#include "common/base/console.h"

namespace zentrik {

int run_main(int argc, char** argv) {
  init_styling();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_cli(args);
  int status;
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(exit->err.c_str(), stderr);
    status = exit->status;
  } else {
    status = dispatch(std::get<Cli>(parsed));
  }
  std::fflush(stdout);
  return status;
}

}  // namespace zentrik
