// Where the running executable lies: the installation directory of the tool.
#pragma once

#include <filesystem>
#include <optional>

namespace zentrik {

// The running executable's path, when the system tells it.
std::optional<std::filesystem::path> executable_path();

// The directory of the running executable, when it can be had.
std::optional<std::filesystem::path> executable_dir();

}  // namespace zentrik
