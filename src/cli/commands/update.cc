#include "cli/commands/update.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "cli/commands/commands.h"
#include "cli/commands/update_progress.h"
#include "common/base/console.h"
#include "common/base/private_temp_dir.h"
#include "common/base/terminal_safe.h"
#include "common/config/app_config.h"
#include "common/updater/updater.h"
#include "common/version.h"

namespace zentrik {
namespace {

// The platform that the check announces, on every host.
constexpr std::string_view kUpdatePlatform = "windows";

void say(Style s, std::string_view text) { fmt::print("{}\n", paint(s, text)); }

}  // namespace

std::string size_suffix(std::optional<uint64_t> size_bytes) {
  if (!size_bytes) return "";
  return fmt::format(" ({:.1f} MB)", static_cast<double>(*size_bytes) / 1048576.0);
}

Status cmd_update() {
  auto config = AppConfig::load();
  if (!config) return fail(std::move(config.error()));
  const SenderConfig& sender = config->sender;
  if (sender.api_key.empty()) {
    std::fflush(stdout);
    fmt::print(stderr, "{} API key non configuree. Lancez: zentrik-edr --setup\n",
               paint(style::bold_red, "Erreur:"));
    std::fflush(stderr);
    // Ends the run here, whichever thread this is: there is nothing to report or clean up.
    std::_Exit(1);
  }

  say(style::cyan, "Verification des mises a jour...");
  auto info = check_update(sender.server_url, sender.api_key, kUpdatePlatform, kToolVersion,
                           sender.verify_tls);
  if (!info) return fail(std::move(info.error()));

  // The server's words reach the terminal, never its control characters.
  const std::string current =
      terminal_safe(info->current_version.value_or(std::string(kToolVersion)));
  const std::string offered = info->latest_version ? terminal_safe(*info->latest_version) : current;
  if (!info->update_available) {
    fmt::print("{} v{} — Deja a jour.\n", paint(style::bold_green, "[OK]"), current);
    return {};
  }
  fmt::print("{} v{} disponible{}\n", paint(style::bold_yellow, "Mise a jour:"), offered,
             size_suffix(info->size_bytes));

  say(style::cyan, "Telechargement en cours...");
  std::fflush(stdout);
  // The package goes into a new directory of this user alone, in a temporary directory that no
  // other user can change: what is verified is then what runs.
  const TempBase base = trusted_temp_base(std::getenv("TMPDIR"));
  if (base.tmpdir_refused) {
    fmt::print(stderr, "{} TMPDIR ignore ({}); le paquet est ecrit sous {}\n",
               paint(style::bold_yellow, "Attention:"), terminal_safe(*base.tmpdir_refused),
               base.dir.string());
    std::fflush(stderr);
  }
  auto private_dir = make_private_dir(base.dir, "zentrik-update.");
  if (!private_dir) {
    return fail(
        std::move(private_dir.error()).context("Failed to write update to " + base.dir.string()));
  }
  RequestSettings settings = download_settings();
  ProgressLine progress(stderr);
  settings.progress = [&progress](uint64_t received, uint64_t announced) {
    progress.update(received, announced);
  };
  auto package = download_update_with(*info, private_dir->path, sender.verify_tls, settings);
  progress.finish();
  if (!package) return fail(std::move(package.error()));

  say(style::cyan, "Installation...");
  InstallPaths paths = default_install_paths();
  paths.notice = [](const std::string& line) {
    std::fflush(stdout);
    fmt::print(stderr, "{} {}\n", paint(style::bold_yellow, "Attention:"), line);
    std::fflush(stderr);
  };
  if (auto installed = install_update_with(*package, paths); !installed) return installed;
  fmt::print("{} Mise a jour v{} installee.\n", paint(style::bold_green, "[OK]"), offered);
  return {};
}

}  // namespace zentrik
