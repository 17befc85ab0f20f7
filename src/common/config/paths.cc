// Where the installation is, where its configuration file is, and the directory keys made
// absolute against it.
#include <climits>
#include <optional>

#include "common/config/app_config.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// The running executable's path, when the system tells it.
std::optional<fs::path> executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  buffer.resize(buffer.find('\0'));
  return fs::path(buffer);
#else
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
#endif
}

// The executable's directory, without falling back: empty when it cannot be had.
fs::path executable_dir() {
  const auto path = executable_path();
  if (!path || !path->has_parent_path()) return {};
  return path->parent_path();
}

}  // namespace

fs::path AppConfig::find_config_path_in(const fs::path& exe_dir) {
  if (!exe_dir.empty()) {
    std::error_code ec;
    if (fs::exists(exe_dir / "config.toml", ec)) return exe_dir / "config";
  }
  return "config";
}

fs::path AppConfig::find_config_path() { return find_config_path_in(executable_dir()); }

fs::path AppConfig::exe_dir() {
  fs::path dir = executable_dir();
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
