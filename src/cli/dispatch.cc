/*
 * Turns a parsed command line into one command call and an exit status. The fields of `Cli` are
 * tested in a fixed order, and the first one set decides the command. Commands that return a
 * `Status` pass through `finish`, which prints the error report for a failure. The services
 * commands return nothing, so their branches give 0. An unknown sub-value goes to `unrecognised`.
 * Both error paths flush standard output before writing to standard error, so the lines already
 * printed come before the error wherever both streams lead.
 */
#include "cli/dispatch.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/commands/commands.h"
#include "cli/commands/services.h"
#include "cli/report.h"
#include "common/base/console.h"
#include "common/base/worker_pool.h"

namespace zentrik {
namespace {

// An unrecognised command value: one line on standard error, status 1.
int unrecognised(std::string_view message) {
  // Flushes what was printed so far, so that it appears before the error line.
  std::fflush(stdout);
  fmt::print(stderr, "{} {}\n", paint(style::bold_red, "Erreur:"), message);
  return 1;
}

// 0 on success; on a failure, prints the full cause chain through `format_error_report` and
// returns 1.
int finish(const Status& status) {
  if (status) return 0;
  std::fflush(stdout);
  std::fputs(format_error_report(status.error()).c_str(), stderr);
  return 1;
}

// The update runs as one task on a worker pool of its own while this thread waits for its result.
Status run_update() {
  // A pool that cannot be created ends the update with that error plus a context line. Otherwise
  // `get` blocks this thread until `cmd_update` returns its status.
  auto pool = WorkerPool::create(2);
  if (!pool) return fail(std::move(pool.error()).context("Failed to create the update runtime"));
  return (*pool)->submit(cmd_update).get();
}

}  // namespace

// Each command field is an optional, and those taking a sub-value hold an optional inside it. The
// outer one is set when the option was given, and the inner one is empty when it came without a
// value.
int dispatch(const Cli& cli) {
  if (cli.setup) return finish(cmd_setup());
  if (cli.infos) return finish(cmd_infos());
  if (cli.config) {
    const auto& value = *cli.config;
    // `--config` with no value shows the configuration.
    if (!value) return finish(cmd_config_show());
    if (*value == "edit") return finish(cmd_config_edit());
    return unrecognised(
        fmt::format("Sous-commande inconnue: {}. Utilisez --config ou --config edit", *value));
  }
  if (cli.stats) {
    if (*cli.stats == "logs") return finish(cmd_stats_logs());
    if (*cli.stats == "threats") return finish(cmd_stats_threats(cli.level));
    return unrecognised(
        fmt::format("Type inconnu: {}. Utilisez --stats logs ou --stats threats", *cli.stats));
  }
  if (cli.services) {
    const auto& value = *cli.services;
    // No action, or "status", reports the state of every service; any failures are left to that
    // command's own output.
    if (!value || *value == "status") {
      cmd_services_status();
      return 0;
    }
    if (*value == "start" || *value == "stop" || *value == "restart") {
      cmd_services_action(*value);
      return 0;
    }
    return unrecognised(
        fmt::format("Action inconnue: {}. Utilisez start, stop, restart ou status", *value));
  }
  if (cli.response) {
    const auto& value = *cli.response;
    if (!value || *value == "status") return finish(cmd_response_status());
    if (*value == "enable") return finish(cmd_response_set(true, true));
    if (*value == "disable") return finish(cmd_response_set(false, false));
    return unrecognised(fmt::format("Action inconnue: {}", *value));
  }
  if (cli.update) return finish(run_update());
  if (cli.restore_quarantine) return finish(cmd_restore_quarantine());
  // No command was asked for: the help text, with status 0.
  print_help();
  return 0;
}

}  // namespace zentrik
