// The device-management overlay: a JSON file whose server URL and API key win over every other
// configuration layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/error.h"

namespace zentrik::managed_config {

// Where a device-management system deploys the file.
inline constexpr const char* kManagedConfigPath =
    "/Library/Application Support/Zentrik/managed.json";

struct ManagedFlags {
  std::optional<bool> send_posture_to_soc;
  std::optional<bool> send_audit_log_to_soc;
  std::optional<bool> send_inventory_to_soc;
};

struct ManagedPubKey {
  std::string key_id;
  std::string pubkey_hex;
};

struct ManagedConfig {
  std::optional<std::string> server_url;
  std::optional<std::string> api_key;
  std::optional<std::string> tenant_hint;
  std::optional<bool> skip_onboarding;
  std::optional<ManagedFlags> flags;
  std::optional<std::vector<ManagedPubKey>> feed_pubkeys;
  std::optional<std::string> mdm_provider;
  std::optional<bool> report_mdm_provider;
};

// The overlay from the fixed path; see read_from.
std::optional<ManagedConfig> read();

// The overlay from `path`. A missing, unreadable or non-UTF-8 file gives none, silently; a
// malformed one gives none after one line on standard error naming the reader's error kind,
// line and column (never text from the file, which may hold the API key).
std::optional<ManagedConfig> read_from(const std::filesystem::path& path);

// The record held by the JSON document `text`: one object whose declared members have exactly
// their JSON type (null counts as absent; undeclared members are ignored at every level; names
// are matched with case). Fails with the JSON reader's message, or with "invalid type for
// `skip_onboarding`: expected a boolean at line L column C" / "missing member `pubkey_hex` in
// `feed_pubkeys[0]` at line L column C"; messages name members but never quote values.
Result<ManagedConfig> parse(std::string_view text);

}  // namespace zentrik::managed_config
