// The agent's five launchd jobs, reached only through `launchctl`.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/base/process.h"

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

// The state that one `launchctl print` run reports: its standard output (decoded lossily) holds
// "state = running", "state = not running" or "state = waiting", tested in that order; failing
// that, "NOT FOUND" when the run could not start or did not succeed, else "UNKNOWN".
std::string service_state_from_query(const Result<CapturedOutput>& query);

// One request on the tool's console; true when `launchctl` started and exited with 0.
bool start_service(std::string_view label);    // kickstart
bool stop_service(std::string_view label);     // kill SIGTERM
bool restart_service(std::string_view label);  // kickstart -k

}  // namespace zentrik
