/*
 * Shows or switches the Active Response settings by treating config.toml as text.
 * read_response_settings and set_response_switches both address kResponseTable through
 * config_text, so other tables stay as written. set_response takes the directory lock, reads,
 * rewrites, checks that the result still parses and writes atomically. It then releases the lock,
 * and only after that restarts the threat-detection job through the callback it was given.
 */
#include "cli/commands/response.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/commands/commands.h"
#include "cli/config_file.h"
#include "cli/config_text/parse_back_guard.h"
#include "cli/config_text/table_rewrite.h"
#include "cli/config_text/toml_value_text.h"
#include "cli/launchctl_client.h"
#include "common/base/console.h"
#include "common/base/directory_lock.h"
#include "common/base/file_io.h"
#include "common/base/text_case.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kResponseTable = "collecte_threats.response";

// Stops the threat-detection job and starts it again so that it reads the new settings. What
// launchctl answers changes nothing: the settings are written either way.
void restart_threats_service() {
  stop_service(kThreatsServiceLabel);
  // The two-second pause separates the stop from the start; neither call's result is checked.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  start_service(kThreatsServiceLabel);
}

}  // namespace

ResponseSettings read_response_settings(std::string_view content) {
  ResponseSettings settings;
  for (const config_text::Entry& entry : config_text::table_entries(content, kResponseTable)) {
    if (entry.key == "enabled") {
      // An unreadable value sets false rather than keeping an earlier line's value, so "enabled =
      // true" followed by "enabled = tru" reads as off.
      settings.enabled = config_text::read_bool_value(entry.value).value_or(false);
    } else if (entry.key == "prevention_enabled") {
      settings.prevention_enabled = config_text::read_bool_value(entry.value).value_or(false);
    } else if (entry.key == "min_severity") {
      // Unlike the switches, a severity that is not a quoted string leaves the previous value in
      // place.
      if (auto severity = config_text::read_string_value(entry.value)) {
        settings.min_severity = std::move(*severity);
      }
    }
  }
  return settings;
}

std::string set_response_switches(std::string_view content, bool enabled, bool prevention_enabled) {
  // fmt writes a bool as "true" or "false", which is also the TOML spelling.
  const std::array<config_text::KeySetting, 2> keys = {
      config_text::KeySetting{"enabled", fmt::format("{}", enabled)},
      config_text::KeySetting{"prevention_enabled", fmt::format("{}", prevention_enabled)}};
  return config_text::rewrite_table(content, kResponseTable, keys);
}

std::string render_response_status(const ResponseSettings& settings) {
  const std::string enabled =
      settings.enabled ? paint(style::bold_green, "ACTIVE") : paint(style::bold_red, "DESACTIVE");
  const std::string prevention = settings.prevention_enabled
                                     ? paint(style::bold_yellow, "ACTIVE (kill process)")
                                     : paint(style::dim, "LOG SEULEMENT");
  // min_severity is shown upper-cased, so "high" prints as "HIGH".
  return fmt::format(
      "{}\n\n  Active Response:    {}\n  Mode Prevention:    {}\n  Severite minimum:   {}\n\n",
      paint(style::bold_cyan, "Active Response"), enabled, prevention,
      paint(style::bold, to_upper(settings.min_severity)));
}

Status show_response_status(const fs::path& path) {
  auto content = read_file_utf8(path);
  if (!content) return fail(content.error());
  const std::string report = render_response_status(read_response_settings(*content));
  std::fwrite(report.data(), 1, report.size(), stdout);
  return {};
}

Status set_response(const fs::path& path, bool enabled, bool prevention_enabled,
                    const std::function<void()>& restart) {
  {
    // Held from the read to the replacement, so that a setup or another switch run at the same
    // time takes its turn instead of being undone; released before the restart.
    auto lock = DirectoryLock::lock_directory_of(path);
    if (!lock) return fail(std::move(lock.error()).context("Impossible d'ecrire " + path.string()));
    auto content = read_file_utf8(path);
    if (!content) return fail(content.error());
    const std::string text = set_response_switches(*content, enabled, prevention_enabled);
    // The rewritten text is checked against the parser before anything is written. On failure the
    // original file is untouched and restart is never reached.
    if (auto checked = config_text::check_still_parses(path, *content, text); !checked) {
      return checked;
    }
    if (auto written = write_file_atomic(path, text); !written) return written;
  }
  // This runs after the block has closed, so the lock is already released. restart returns
  // nothing, so once the file is written the command reports success.
  restart();
  fmt::print("{} Active Response {} et service redemarre.\n", paint(style::bold_green, "[OK]"),
             enabled ? paint(style::bold_green, "ACTIVE") : paint(style::bold_red, "DESACTIVE"));
  return {};
}

Status cmd_response_status() { return show_response_status(config_path()); }

Status cmd_response_set(bool enabled, bool prevention_enabled) {
  return set_response(config_path(), enabled, prevention_enabled, restart_threats_service);
}

}  // namespace zentrik
