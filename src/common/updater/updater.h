// Updates of the agent: asking the management server for a newer version, downloading the package
// with its SHA-256 check, and installing it with the configuration kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/base/https_client.h"
#include "common/base/json_reader.h"

namespace zentrik {

// The diagnostic target of every event of this module.
inline constexpr std::string_view kUpdaterTarget = "common::updater";

// The server's answer to the update check.
struct UpdateInfo {
  bool update_available = false;
  std::optional<std::string> current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> platform;
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;
  std::optional<uint64_t> size_bytes;
  // The member `signature` as it came (any JSON value): the text of the package's minisign
  // signature file. Only a build with a pinned key looks at it (updater/signature.h).
  std::optional<nlohmann::json> signature;
};

// Decodes the check's response body: exactly one JSON object (strict reader: no repeated key,
// nothing after it) with a boolean `update_available`; the text fields and the unsigned 64-bit
// `size_bytes` may be absent or null; other keys are ignored.
Result<UpdateInfo> parse_update_info(std::string_view body);

// What the tool fixes of one update request, and what tests change: limits and trust anchors.
struct RequestSettings {
  std::chrono::milliseconds timeout;
  uint64_t max_body_bytes;
  std::optional<std::filesystem::path> ca_file;  // instead of the system's store
  TransferProgress progress;
};

// The check: 15 seconds for the whole exchange, an answer of at most 1 MiB.
RequestSettings check_settings();
// The download: 300 seconds for the whole transfer, a package of at most 1 GiB in memory.
RequestSettings download_settings();

// Asks `{server_url without trailing "/"}/update/check?platform={}&version={}` (plain text
// substitution) with the header X-EDR-API-Key: `api_key`. Fails with "Failed to check for updates"
// (request not completed), "Update check returned {code} {reason}" (status outside 2xx) or
// "Failed to parse update response" (body unreadable or not a valid UpdateInfo).
Result<UpdateInfo> check_update(std::string_view server_url, std::string_view api_key,
                                std::string_view platform, std::string_view version,
                                bool verify_tls);
Result<UpdateInfo> check_update_with(std::string_view server_url, std::string_view api_key,
                                     std::string_view platform, std::string_view version,
                                     bool verify_tls, const RequestSettings& settings);

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// Downloads `info.download_url` into `dest_dir` under the name after the URL's last "/", after
// checking the body against `info.sha256` (compared in lower case). A record without a download
// URL or without a digest is refused before anything is fetched. When the program pins an update
// key, the body must also carry the vendor's signature (`info.signature`, see signature.h)
// or nothing is written. The file must not exist yet (`dest_dir` is meant to be a fresh private
// directory); it is created without following a link or blocking, with mode 0600 (0700 when it is
// an installer to run). Returns its path.
Result<std::filesystem::path> download_update(const UpdateInfo& info,
                                              const std::filesystem::path& dest_dir,
                                              bool verify_tls);
Result<std::filesystem::path> download_update_with(const UpdateInfo& info,
                                                   const std::filesystem::path& dest_dir,
                                                   bool verify_tls,
                                                   const RequestSettings& settings);

// Where the installation keeps the configuration while the installer runs.
struct InstallPaths {
  std::filesystem::path config_dir;   // the agent's configuration directory
  std::filesystem::path backup_root;  // removed after a successful installation
  // Told, in French, what the administrator must know of the backup: a fresh directory used
  // instead of an unsafe backup root, or a backup left incomplete.
  std::function<void(const std::string&)> notice = nullptr;
};

// The fixed paths of the installation on every host.
InstallPaths default_install_paths();

// Installs the package at `package`: a ".deb" goes to `dpkg -i --force-overwrite`, anything else
// is made executable and run. "config.toml" and "data" of the configuration directory are saved
// under the backup root first, or, when that root is not this user's own, in a fresh private
// directory beside it; "config.toml" is put back after a successful installer. When an existing
// "config.toml" could not be saved, the installer is not run.
Status install_update(const std::filesystem::path& package);
Status install_update_with(const std::filesystem::path& package, const InstallPaths& paths);

// Copies the tree under `src` into `dst` (created with its parents). Links to files are followed;
// links to directories are copied as links, and directories of another file system are left
// out. Stops at the first failure, keeping what was copied.
Status copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace zentrik
