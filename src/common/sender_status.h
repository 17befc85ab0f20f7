// The sender service's status document, sender_status.json in the data directory: its last
// exchanges with the management server. The tool only reads it, and forgivingly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrik {

// One shipment of data to the server.
struct SendResult {
  std::string timestamp;  // as written by the sender, never parsed
  bool success = false;
  uint64_t count = 0;
  std::string endpoint;
  std::string message;

  bool operator==(const SendResult&) const = default;
};

// One download of detection rules.
struct SyncStatus {
  std::string timestamp;
  bool success = false;
  uint64_t sigma_count = 0;
  uint64_t yara_count = 0;
  std::string message;

  bool operator==(const SyncStatus&) const = default;
};

// One check for a newer agent version.
struct UpdateCheckStatus {
  std::string timestamp;
  bool update_available = false;
  std::string current_version;
  std::string latest_version;

  bool operator==(const UpdateCheckStatus&) const = default;
};

// What the sender last reported; a member is absent when its key is missing or null.
struct SenderStatus {
  std::optional<SendResult> last_logs_send;
  std::optional<SendResult> last_threats_send;
  std::optional<SyncStatus> last_rules_sync;
  std::optional<UpdateCheckStatus> last_update_check;
  std::optional<SendResult> last_quarantine_send;
  std::optional<SendResult> last_patches_send;
  std::optional<SendResult> last_zero_trust_send;

  // The status in the file at `path`. A missing or unreadable file, text that is not UTF-8 and a
  // document that `parse` refuses all give the default status (every member absent).
  static SenderStatus load(const std::filesystem::path& path);

  // One JSON object under strict rules: unknown keys are skipped whatever their value; a listed
  // key twice, a record lacking a member, a member of the wrong JSON type (counts are integers
  // from 0 to 2^64-1) or anything but white space after the object refuse the whole document.
  static std::optional<SenderStatus> parse(std::string_view text);

  bool operator==(const SenderStatus&) const = default;
};

}  // namespace zentrik
