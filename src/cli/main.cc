// zentrik-edr: the administration tool of the Zentrik EDR agent. One command per run.
#include "cli/main_entry.h"

int main(int argc, char** argv) { return zentrik::run_main(argc, argv); }
