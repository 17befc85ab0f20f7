// The whole life of one run, from the raw arguments to the exit status.
#pragma once

namespace zentrik {

// Decides the styling, parses `argv`, runs the chosen command and returns the exit status
// (0, 1 or 2), with standard output flushed.
int run_main(int argc, char** argv);

}  // namespace zentrik
