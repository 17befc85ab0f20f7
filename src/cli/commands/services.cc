/*
 * Reports and drives the agent's launchd jobs, one per label in kServiceLabels. The status listing
 * asks check_service_status for each label and colours the state it returns. An action finds its
 * ServiceAction by name, then calls that action's request once per label, in the order of
 * kServiceLabels. Each call prints one [OK] or [ERREUR] line.
 */
#include "cli/commands/services.h"

#include <fmt/core.h>

#include "cli/launchctl_client.h"
#include "common/base/console.h"

namespace zentrik {
namespace {

// What the report says of one action: the verb of its heading, the word of an [OK] line, and the
// request that performs it on one job.
struct ServiceAction {
  std::string_view heading_verb;
  std::string_view done_word;
  // Performs the action on one label. False makes the report print "echec" for that label.
  bool (*request)(std::string_view label);
};

// Only the exact lower-case names match. "Start" or "status" give nullptr.
const ServiceAction* find_action(std::string_view action) {
  // These are function-local statics, so the pointer returned stays valid after the call.
  static const ServiceAction kStart{"Demarrage", "demarrage", &start_service};
  static const ServiceAction kStop{"Arret", "arret", &stop_service};
  static const ServiceAction kRestart{"Redemarrage", "redemarre", &restart_service};
  if (action == "start") return &kStart;
  if (action == "stop") return &kStop;
  if (action == "restart") return &kRestart;
  return nullptr;
}

}  // namespace

std::string paint_service_state(std::string_view state) {
  return paint(state == "RUNNING" ? style::bold_green : style::bold_red, state);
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
