/*
 * macOS definitions of the platform queries. The executable path comes from dyld, and the
 * temporary directory is the per-user one given by confstr. Uptime is derived from the kernel boot
 * time, and libcurl is named by its full path.
 */
#include <limits.h>
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

#include "common/base/platform.h"

namespace zentrik {

namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  uint32_t size = 0;
  // With a null buffer the call fails and stores the size needed in `size`.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  // Cut at the first NUL, since the path may be shorter than the buffer.
  buffer.resize(buffer.find('\0'));
  return fs::path(buffer);
}

std::optional<fs::path> executable_dir() {
  auto path = executable_path();
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

fs::path os_temp_dir() {
  char buffer[PATH_MAX];
  const size_t n = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
  // confstr returns the length including the NUL; 0 means no value, and more than the buffer means
  // it was truncated.
  if (n > 0 && n <= sizeof buffer) return buffer;
  return "/tmp";
}

std::optional<uint64_t> system_uptime_seconds() {
  int mib[2] = {CTL_KERN, KERN_BOOTTIME};
  timeval boot{};
  size_t size = sizeof boot;
  if (::sysctl(mib, 2, &boot, &size, nullptr, 0) != 0 || boot.tv_sec <= 0) return std::nullopt;
  const time_t now = ::time(nullptr);
  // A clock set earlier than the boot time gives 0 rather than wrapping.
  return now > boot.tv_sec ? static_cast<uint64_t>(now - boot.tv_sec) : 0;
}

// The system's own libcurl, by its full path: a library of the same name elsewhere on the search
// path is never loaded.
std::vector<std::string> curl_library_names() { return {"/usr/lib/libcurl.4.dylib"}; }

}  // namespace zentrik
