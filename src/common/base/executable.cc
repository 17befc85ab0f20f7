/*
 * Finds the running executable through _NSGetExecutablePath on macOS, or by reading the
 * /proc/self/exe link elsewhere, and derives its directory from that path.
 */
#include "common/base/executable.h"

#include <string>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace zentrik {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // Called with no buffer, this call only reports the size needed, terminating null included.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  // Cuts the string at its first null, dropping the terminator and any unused room.
  buffer.resize(buffer.find('\0'));
  return fs::path(buffer);
#else
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
#endif
}

std::optional<fs::path> executable_dir() {
  auto path = executable_path();
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

}  // namespace zentrik
