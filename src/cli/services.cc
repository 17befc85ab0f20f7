#include "cli/services.h"

#include <fmt/core.h>

#include <vector>

#include "common/base/console.h"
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

// What the report says of one action: the verb of its heading, the word of an [OK] line, and the
// request that performs it on one job.
struct ServiceAction {
  std::string_view heading_verb;
  std::string_view done_word;
  bool (*request)(std::string_view label);
};

const ServiceAction* find_action(std::string_view action) {
  static const ServiceAction kStart{"Demarrage", "demarrage", &start_service};
  static const ServiceAction kStop{"Arret", "arret", &stop_service};
  static const ServiceAction kRestart{"Redemarrage", "redemarre", &restart_service};
  if (action == "start") return &kStart;
  if (action == "stop") return &kStop;
  if (action == "restart") return &kRestart;
  return nullptr;
}

}  // namespace

std::string service_target(std::string_view label) { return fmt::format("system/{}", label); }

std::string paint_service_state(std::string_view state) {
  return paint(state == "RUNNING" ? style::bold_green : style::bold_red, state);
}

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

void cmd_services_status() {
  fmt::print("{}\n\n", paint(style::bold_cyan, "Services Zentrik EDR"));
  for (const auto label : kServiceLabels) {
    const std::string state = check_service_status(label);
    fmt::print("  {:<35} {}\n", label, paint_service_state(state));
  }
  fmt::print("\n");
}

void cmd_services_action(std::string_view action) {
  const ServiceAction* chosen = find_action(action);
  if (chosen == nullptr) return;
  fmt::print("{} {}\n\n", paint(style::bold_cyan, chosen->heading_verb),
             paint(style::cyan, "des services Zentrik EDR..."));
  for (const auto label : kServiceLabels) {
    if (chosen->request(label)) {
      fmt::print("  {} {} {}\n", paint(style::bold_green, "[OK]"), label, chosen->done_word);
    } else {
      fmt::print("  {} {} echec\n", paint(style::bold_red, "[ERREUR]"), label);
    }
  }
  fmt::print("\n");
}

}  // namespace zentrik
