/*
 * Builds the `--infos` screen in two stages. gather_infos collects every value from the host, and
 * from the configuration when it loads. render_infos then turns that InfosReport into one string,
 * which cmd_infos writes to stdout. Rendering reads nothing from the system, so tests drive it
 * with a hand-made report, and its styling follows only the run-wide switch that paint consults.
 */
#include "cli/commands/infos.h"

#include <fmt/format.h>

#include <cstdio>

#include "cli/commands/commands.h"
#include "cli/commands/services.h"
#include "cli/config_file.h"
#include "cli/launchctl_client.h"
#include "common/base/console.h"
#include "common/base/platform.h"
#include "common/base/utf8.h"
#include "common/config/app_config.h"
#include "common/version.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// "OK" in green or "FAIL" in red, neither bold.
std::string result_word(bool success) {
  // With styling off these come out as bare "OK" or "FAIL"; the brackets around them are added by
  // exchange_line.
  return success ? paint(style::green, "OK") : paint(style::red, "FAIL");
}

// "    {label} [{word}] {timestamp} - {message}", the shape of every exchange line.
std::string exchange_line(std::string_view label, const std::string& word,
                          std::string_view timestamp, std::string_view message) {
  return fmt::format("    {} [{}] {} - {}\n", paint(style::bold, label), word,
                     paint(style::dim, timestamp), message);
}

// A shipment line, or "Aucun envoi" when the sender has not reported one.
std::string send_line(std::string_view label, const std::optional<SendResult>& send) {
  // An absent result prints only the label and a dimmed "Aucun envoi", with no brackets, timestamp
  // or dash.
  if (!send) {
    return fmt::format("    {} {}\n", paint(style::bold, label), paint(style::dim, "Aucun envoi"));
  }
  return exchange_line(label, result_word(send->success), send->timestamp, send->message);
}

std::string update_line(const UpdateCheckStatus& check) {
  // update_available alone picks the text. For example, current 2.0.2 with 2.1.0 available shows
  // "v2.0.2 (v2.1.0 disponible)"; otherwise the line reads "v2.0.2 (a jour)".
  const std::string state =
      check.update_available
          ? paint(style::yellow, fmt::format("v{} disponible", check.latest_version))
          : paint(style::green, "a jour");
  // The check itself has no outcome of its own: it is always shown as OK.
  return exchange_line("Update:", paint(style::green, "OK"), check.timestamp,
                       fmt::format("v{} ({})", check.current_version, state));
}

// Logs and threats always get a line, possibly "Aucun envoi". The rules sync and the update check
// are printed only when present, and leave no placeholder line when absent.
std::string render_configuration(const InfosReport::Configuration& config) {
  std::string out;
  out += fmt::format("\n{}\n", paint(style::bold_cyan, "  Configuration"));
  out += fmt::format("    {} {}\n", paint(style::bold, "Config:"), config.config_file.string());
  out += fmt::format("    {} {}\n", paint(style::bold, "Data dir:"), config.data_dir.string());
  out += fmt::format("    {} Sigma: {}, YARA: {}\n", paint(style::bold, "Rules:"),
                     config.sigma_rules, config.yara_rules);

  const SenderStatus& sender = config.sender;
  out += fmt::format("\n{}\n", paint(style::bold_cyan, "  Sender Status"));
  out += send_line("Logs:", sender.last_logs_send);
  out += send_line("Threats:", sender.last_threats_send);
  if (const auto& sync = sender.last_rules_sync) {
    out += exchange_line("Rules sync:", result_word(sync->success), sync->timestamp, sync->message);
  }
  if (sender.last_update_check) out += update_line(*sender.last_update_check);
  return out;
}

}  // namespace

std::string render_infos(const InfosReport& report) {
  const auto line = [](std::string_view label, std::string_view value) {
    return fmt::format("  {} {}\n", paint(style::bold, label), value);
  };
  std::string out = fmt::format("{}\n\n", paint(style::bold_cyan, "Zentrik EDR Agent"));
  out += line("Version:", paint(style::green, fmt::format("v{}", kToolVersion)));
  out += line("Hostname:", report.identity.hostname);
  out += line("MAC:", report.identity.mac_address);
  out += line("UUID:", report.identity.machine_id);
  out += line("Platform:", report.identity.os);
  out += line("OS:", report.os);
  out += line("Uptime:", report.uptime_seconds ? format_uptime(*report.uptime_seconds)
                                               : std::string(AgentIdentity::kUnknown));

  out += fmt::format("\n{}\n", paint(style::bold_cyan, "  Services"));
  for (const auto& [label, state] : report.services) {
    // Labels are left-aligned and padded to 35 columns before the separating space.
    // "com.zentrik.collecte-logs" has 25 characters, so 10 padding spaces plus the separator stand
    // between it and its state.
    out += fmt::format("    {:<35} {}\n", label, paint_service_state(state));
  }

  // Without a loaded configuration both of its blocks are omitted; the closing blank line is added
  // in either case.
  if (report.configuration) out += render_configuration(*report.configuration);
  out += "\n";
  return out;
}

uint64_t count_files(const fs::path& directory, std::string_view first_extension,
                     std::string_view second_extension) {
  // The error_code overloads keep a missing path, a regular file or an empty path from throwing:
  // construction sets ec, the loop never runs, and the count is 0.
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  uint64_t count = 0;
  // An error while listing ends the count with what was seen so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.rfind('.');
    // The last dot decides, so "d.yml.bak" has extension "bak". A name whose only dot is first,
    // like ".yml", is skipped, yet "..yml" counts because its last dot is at index 1. "e." yields
    // an empty extension that matches nothing.
    if (dot == std::string::npos || dot == 0) continue;  // no extension, or a hidden name
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    // Comparison is exact and case-sensitive, so "b.YAML" is not counted. Entries are not filtered
    // by kind, so subdirectories and dangling symlinks with a matching name count too.
    if (extension == first_extension || extension == second_extension) ++count;
  }
  return count;
}

std::string format_uptime(uint64_t seconds) {
  // Whole units only, with remainders dropped. For 90061: 90061 / 86400 = 1 day, 90061 % 86400 =
  // 3661 gives 1 hour, 90061 % 3600 = 61 gives 1 minute, so "1j 1h 1m".
  return fmt::format("{}j {}h {}m", seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60);
}

std::string os_description(const Result<CapturedOutput>& sw_vers) {
  // Only a failure to start yields "macOS". A run that started but exited non-zero still has its
  // output used, and output with no non-blank line gives an empty string.
  if (!sw_vers) return "macOS";
  const std::string text = utf8_lossy(sw_vers->out);
  std::string joined;
  size_t start = 0;
  // The `<=` lets the segment after the last newline be read. Text ending in "\n" yields one more
  // empty segment, which is dropped, and empty text runs the loop once.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // trim removes a trailing "\r", so CRLF output joins cleanly, while a "\r" inside a line is
    // kept.
    const std::string_view part = trim(std::string_view(text).substr(start, end - start));
    if (!part.empty()) {
      if (!joined.empty()) joined += " / ";
      joined += part;
    }
    start = end + 1;
  }
  return joined;
}

InfosReport gather_infos() {
  InfosReport report;
  report.identity = AgentIdentity::collect("macos");
  report.os = os_description(run_captured("sw_vers", {}, kQueryLimits));
  report.uptime_seconds = system_uptime_seconds();
  for (const auto label : kServiceLabels) {
    report.services.emplace_back(std::string(label), check_service_status(label));
  }
  // A configuration that does not load leaves its two blocks out, without a word.
  if (auto config = AppConfig::load()) {
    InfosReport::Configuration shown;
    shown.config_file = config_path();
    shown.data_dir = config->agent.data_dir;
    shown.sigma_rules = count_files(config->collecte_threats.sigma_rules_path, "yml", "yaml");
    shown.yara_rules = count_files(config->collecte_threats.yara_rules_path, "yar", "yara");
    shown.sender = SenderStatus::load(config->agent.data_dir / "sender_status.json");
    report.configuration = std::move(shown);
  }
  return report;
}

Status cmd_infos() {
  const std::string report = render_infos(gather_infos());
  // Gathering never fails, so the command reports success once the text has been handed to stdout.
  std::fwrite(report.data(), 1, report.size(), stdout);
  return {};
}

}  // namespace zentrik
