// Where the installation is, where its configuration file is, and the directory keys made
// absolute against it.
#include <climits>
#include <optional>

#include "common/base/platform.h"
#include "common/config/app_config.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// The executable's directory, without falling back: empty when it cannot be had.
fs::path executable_dir_or_empty() { return executable_dir().value_or(fs::path()); }

}  // namespace

fs::path AppConfig::find_config_path_in(const fs::path& exe_dir) {
  if (!exe_dir.empty()) {
    std::error_code ec;
    if (fs::exists(exe_dir / "config.toml", ec)) return exe_dir / "config";
  }
  return "config";
}

fs::path AppConfig::find_config_path() { return find_config_path_in(executable_dir_or_empty()); }

fs::path AppConfig::exe_dir() {
  fs::path dir = executable_dir_or_empty();
  if (!dir.empty()) return dir;
  std::error_code ec;
  dir = fs::current_path(ec);
  if (ec) return {};
  return dir;
}

void AppConfig::resolve_paths_against(const fs::path& base) {
  for (fs::path* dir : {&agent.data_dir, &logging.directory, &collecte_threats.sigma_rules_path,
                        &collecte_threats.yara_rules_path}) {
    if (dir->is_relative()) *dir = base / *dir;
  }
}

void AppConfig::resolve_paths() { resolve_paths_against(exe_dir()); }

}  // namespace zentrik
