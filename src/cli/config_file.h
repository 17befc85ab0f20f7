// config.toml as text: where the tool takes it to be, the template of a new file, and the
// line rewrite of the setup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// Used where the executable's directory holds no config.toml. Taken literally on every platform:
// with "/" as separator it names a file of that name in the working directory.
inline constexpr const char* kFallbackConfigPath = "C:\\Program Files\\Zentrik\\config.toml";

// config.toml beside the executable when it exists there; otherwise the fixed fallback path.
std::filesystem::path config_path();

// config.toml in `exe_dir` when that directory is known and the file's metadata can be read there;
// otherwise the fallback path.
std::filesystem::path config_path_in(const std::optional<std::filesystem::path>& exe_dir);

// The 46 lines of a new config.toml, with the server URL and the API key filled in as TOML basic
// strings (a value without backslash, double quote or control character appears as it is).
std::string config_template(std::string_view server_url, std::string_view api_key);

// `content` with `server_url` and `api_key` of the sender table set to the two values (as TOML
// basic strings); a missing key or table is added. No input or output.
std::string update_config(std::string_view content, std::string_view server_url,
                          std::string_view api_key);

// Stores the two values in config.toml at `config_path()` and returns that path; see
// write_setup_config_at.
Result<std::filesystem::path> write_setup_config(std::string_view server_url,
                                                 std::string_view api_key);

// Stores the two values in the file at `path`, holding the lock of its directory
// (DirectoryLock) from the read to the replacement: a missing file is created from the template
// with mode 0600; an existing one is read as UTF-8 (its read error returned as it is) and rewritten
// by update_config, then replaced atomically. Fails with "Impossible d'ecrire {path}" over the
// parser's message when the old text parsed as TOML and the new would not, or over the system's
// error when the write fails; the file is then unchanged. Returns `path`.
Result<std::filesystem::path> write_setup_config_at(const std::filesystem::path& path,
                                                    std::string_view server_url,
                                                    std::string_view api_key);

}  // namespace zentrik
