// `--services`: the state of the agent's five launchd jobs, and actions on all of them.
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// A state as the listings show it: green and bold when "RUNNING", red and bold otherwise.
std::string paint_service_state(std::string_view state);

// `--services` and `--services status`: the listing of the five jobs.
void cmd_services_status();

// `--services start|stop|restart`: the action on every job, with its report. Never fails; any
// other action (the caller has already rejected it) prints and runs nothing.
void cmd_services_action(std::string_view action);

}  // namespace zentrik
