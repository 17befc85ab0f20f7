// The agent's five launchd jobs, reached only through `launchctl`.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zentrik {

// Every operation walks the jobs in this order.
inline constexpr std::array<std::string_view, 5> kServiceLabels = {
    "com.zentrik.collecte-logs", "com.zentrik.collecte-threats", "com.zentrik.collecte-dlp",
    "com.zentrik.heartbeat", "com.zentrik.sender"};

inline constexpr std::string_view kThreatsServiceLabel = "com.zentrik.collecte-threats";

// "system/" followed by the label.
std::string service_target(std::string_view label);

// "RUNNING", "STOPPED", "WAITING", "NOT FOUND" or "UNKNOWN", from `launchctl print`.
std::string check_service_status(std::string_view label);

// One request on the tool's console; true when `launchctl` started and exited with 0.
bool start_service(std::string_view label);    // kickstart
bool stop_service(std::string_view label);     // kill SIGTERM
bool restart_service(std::string_view label);  // kickstart -k

// `--services` and `--services status`: the listing of the five jobs.
void cmd_services_status();

// `--services start|stop|restart`: the action on every job, with its report. Never fails.
void cmd_services_action(std::string_view action);

}  // namespace zentrik
