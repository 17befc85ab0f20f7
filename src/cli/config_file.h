// config.toml as text: where the tool takes it to be, the template of a new file, and the
// line rewrite of the setup.
#pragma once

#include <filesystem>

namespace zentrik {

// config.toml beside the executable when it exists there; otherwise the fixed fallback path.
std::filesystem::path config_path();

}  // namespace zentrik
