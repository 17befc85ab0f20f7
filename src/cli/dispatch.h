// Runs the one command that a parsed command line asks for.
#pragma once

#include "cli/cli_args.h"

namespace zentrik {

// Runs the first command set in the order setup, infos, config, stats, services, response,
// update, restore-quarantine (the command overview when none is), reports an error, and returns
// the exit status: 0 success, 1 a command error or an unrecognised command value.
int dispatch(const Cli& cli);

}  // namespace zentrik
