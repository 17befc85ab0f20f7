#include "cli/launchctl_client.h"

#include <fmt/core.h>

#include <vector>

#include "common/base/utf8.h"

namespace zentrik {
namespace {

constexpr const char* kLaunchctl = "launchctl";

// Runs one action request with the tool's own streams, so launchctl's messages reach the console
// between our lines. A launchctl that cannot be started counts as a failed request; its error
// text is not shown because the echec line already says what matters.
bool run_request(const std::vector<std::string>& args) {
  const auto status = run_inherited(kLaunchctl, args, kQueryLimits.timeout);
  return status.has_value() && status->success();
}

}  // namespace

std::string service_target(std::string_view label) { return fmt::format("system/{}", label); }

std::string service_state_from_query(const Result<CapturedOutput>& query) {
  if (!query.has_value()) return "NOT FOUND";
  const std::string out = utf8_lossy(query->out);
  // "state = not running" does not contain "state = running", so the order only decides between
  // outputs that hold several state lines.
  if (out.find("state = running") != std::string::npos) return "RUNNING";
  if (out.find("state = not running") != std::string::npos) return "STOPPED";
  if (out.find("state = waiting") != std::string::npos) return "WAITING";
  return query->status.success() ? "UNKNOWN" : "NOT FOUND";
}

std::string check_service_status(std::string_view label) {
  return service_state_from_query(
      run_captured(kLaunchctl, {"print", service_target(label)}, kQueryLimits));
}

bool start_service(std::string_view label) {
  return run_request({"kickstart", service_target(label)});
}

// SIGTERM through launchd rather than `bootout`: the job stays loaded, so a later kickstart (the
// start action, or the Active Response restart) can start it again.
bool stop_service(std::string_view label) {
  return run_request({"kill", "SIGTERM", service_target(label)});
}

bool restart_service(std::string_view label) {
  return run_request({"kickstart", "-k", service_target(label)});
}

}  // namespace zentrik
