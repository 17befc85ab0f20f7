/*
 * Gives back every quarantined file kept under the agent's data directory. The store's index must
 * be readable before anything else happens. The pending entries are then counted from the store's
 * info, release_all puts the files back, and each restored count or failure is reported. The
 * command fails when any entry could not be restored.
 */
#include "cli/commands/restore_quarantine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands/commands.h"
#include "common/base/console.h"
#include "common/config/app_config.h"
#include "common/quarantine/quarantine.h"

namespace zentrik {

Status restore_quarantine(const std::filesystem::path& data_dir) {
  QuarantineStore store(data_dir);
  // An index that cannot be read is not an empty quarantine: the uninstaller that runs this would
  // then remove the data directory with the quarantined files in it. Nothing is changed.
  if (const auto& error = store.index_error()) {
    return fail(Error(*error).context("Impossible de lire " + store.index_path().string()));
  }
  const QuarantineInfo info = store.get_info();
  // Released entries stay in the index, and only the others count. An index that holds released
  // entries only therefore reports that nothing is in quarantine.
  const auto pending = std::count_if(info.items.begin(), info.items.end(), [](const auto& entry) {
    return entry.status != kQuarantineReleased;
  });
  if (pending == 0) {
    fmt::print("{} Aucun fichier en quarantaine.\n", paint(style::bold_green, "[OK]"));
    return {};
  }
  fmt::print("{} Restauration de {} fichier(s) en quarantaine...\n", paint(style::bold_cyan, ">>>"),
             pending);
  // Printing this line before release_all runs puts it ahead of any failure line written to
  // standard error.
  std::fflush(stdout);

  const ReleaseResult result = store.release_all();
  for (const ReleaseResult::Failure& failure : result.failed) {
    fmt::print(stderr, "{} Echec de restauration: {} -> {}\n", paint(style::bold_red, "[ERREUR]"),
               failure.quarantine_path, failure.original_path);
  }
  // The restored count prints even after failures. For example, 3 restored and 1 failed prints "3
  // fichier(s)" and then fails naming 1.
  fmt::print("{} {} fichier(s) restaure(s) a leur emplacement d'origine.\n",
             paint(style::bold_green, "[OK]"), result.restored);
  if (!result.failed.empty()) {
    return fail(fmt::format("{} fichier(s) n'ont pas pu etre restaure(s)", result.failed.size()));
  }
  return {};
}

Status cmd_restore_quarantine() {
  auto config = AppConfig::load();
  // When the configuration cannot be loaded, the command fails before any quarantine store is
  // opened.
  if (!config) return fail(config.error());
  return restore_quarantine(config->agent.data_dir);
}

}  // namespace zentrik
