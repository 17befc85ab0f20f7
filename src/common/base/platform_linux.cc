#include <sys/sysinfo.h>

#include "common/base/platform.h"

namespace zentrik {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::optional<fs::path> executable_dir() {
  auto path = executable_path();
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

fs::path os_temp_dir() { return "/tmp"; }

std::optional<uint64_t> system_uptime_seconds() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  return info.uptime > 0 ? static_cast<uint64_t>(info.uptime) : 0;
}

// Debian installs libcurl's OpenSSL build under the first name and its GnuTLS build (kept by many
// desktop packages) under the second.
std::vector<std::string> curl_library_names() { return {"libcurl.so.4", "libcurl-gnutls.so.4"}; }

}  // namespace zentrik
