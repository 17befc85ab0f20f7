// What differs between macOS and Linux, asked in one place: each function has one definition in
// platform_apple.cc and one in platform_linux.cc, and the build compiles the one of its target.
// No other file asks which system it is built for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentrik {

// The running executable's path, when the system tells it.
std::optional<std::filesystem::path> executable_path();

// The directory of the running executable (the tool's installation directory), when it can be
// had.
std::optional<std::filesystem::path> executable_dir();

// The operating system's temporary directory, ignoring TMPDIR: the per-user one on macOS, /tmp
// elsewhere.
std::filesystem::path os_temp_dir();

// Whole seconds since the system booted, or nothing when the system does not say.
std::optional<uint64_t> system_uptime_seconds();

// The file names of the system's libcurl, in the order they are tried.
std::vector<std::string> curl_library_names();

}  // namespace zentrik
