#include "common/sender_status.h"

#include <nlohmann/json.hpp>

#include "common/base/file_io.h"
#include "common/base/json_reader.h"

namespace zentrik {
namespace {

using nlohmann::json;

// The members read from the file: any other is skipped, whatever its value, and a listed one
// twice in one object refuses the document.
constexpr JsonMember kSendResultMembers[] = {
    {"timestamp"}, {"success"}, {"count"}, {"endpoint"}, {"message"}};
constexpr JsonMember kSyncStatusMembers[] = {
    {"timestamp"}, {"success"}, {"sigma_count"}, {"yara_count"}, {"message"}};
constexpr JsonMember kUpdateCheckMembers[] = {
    {"timestamp"}, {"update_available"}, {"current_version"}, {"latest_version"}};
constexpr JsonShape kSendResult{kSendResultMembers};
constexpr JsonShape kSyncStatus{kSyncStatusMembers};
constexpr JsonShape kUpdateCheck{kUpdateCheckMembers};
constexpr JsonMember kStatusMembers[] = {
    {"last_logs_send", &kSendResult},       {"last_threats_send", &kSendResult},
    {"last_rules_sync", &kSyncStatus},      {"last_update_check", &kUpdateCheck},
    {"last_quarantine_send", &kSendResult}, {"last_patches_send", &kSendResult},
    {"last_zero_trust_send", &kSendResult},
};
constexpr JsonShape kStatus{kStatusMembers};

// Each reader takes the value of one member and yields nothing when it has the wrong type. The
// JSON reader has already refused a listed member twice, so the members read are unique.

std::optional<std::string> read_string(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> read_bool(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Only integers written without sign, fraction or exponent: the reader keeps those, up to
// 2^64-1, as unsigned numbers and everything else as signed or floating.
std::optional<uint64_t> read_count(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

std::optional<SendResult> read_send_result(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto timestamp = read_string(value, "timestamp");
  auto success = read_bool(value, "success");
  auto count = read_count(value, "count");
  auto endpoint = read_string(value, "endpoint");
  auto message = read_string(value, "message");
  if (!timestamp || !success || !count || !endpoint || !message) return std::nullopt;
  return SendResult{std::move(*timestamp), *success, *count, std::move(*endpoint),
                    std::move(*message)};
}

std::optional<SyncStatus> read_sync_status(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto timestamp = read_string(value, "timestamp");
  auto success = read_bool(value, "success");
  auto sigma_count = read_count(value, "sigma_count");
  auto yara_count = read_count(value, "yara_count");
  auto message = read_string(value, "message");
  if (!timestamp || !success || !sigma_count || !yara_count || !message) return std::nullopt;
  return SyncStatus{std::move(*timestamp), *success, *sigma_count, *yara_count,
                    std::move(*message)};
}

std::optional<UpdateCheckStatus> read_update_check(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto timestamp = read_string(value, "timestamp");
  auto update_available = read_bool(value, "update_available");
  auto current_version = read_string(value, "current_version");
  auto latest_version = read_string(value, "latest_version");
  if (!timestamp || !update_available || !current_version || !latest_version) return std::nullopt;
  return UpdateCheckStatus{std::move(*timestamp), *update_available, std::move(*current_version),
                           std::move(*latest_version)};
}

// Reads the top-level member `key` into `member`: missing or null leaves it absent; any other
// value must be a record, or the whole document is refused (false).
template <class Record, class Reader>
bool read_member(const json& document, const char* key, Reader reader,
                 std::optional<Record>& member) {
  const auto it = document.find(key);
  if (it == document.end() || it->is_null()) return true;
  member = reader(*it);
  return member.has_value();
}

}  // namespace

std::optional<SenderStatus> SenderStatus::parse(std::string_view text) {
  auto document = parse_json(text, kStatus);
  if (!document || !document->is_object()) return std::nullopt;
  SenderStatus status;
  const bool complete =
      read_member(*document, "last_logs_send", read_send_result, status.last_logs_send) &&
      read_member(*document, "last_threats_send", read_send_result, status.last_threats_send) &&
      read_member(*document, "last_rules_sync", read_sync_status, status.last_rules_sync) &&
      read_member(*document, "last_update_check", read_update_check, status.last_update_check) &&
      read_member(*document, "last_quarantine_send", read_send_result,
                  status.last_quarantine_send) &&
      read_member(*document, "last_patches_send", read_send_result, status.last_patches_send) &&
      read_member(*document, "last_zero_trust_send", read_send_result, status.last_zero_trust_send);
  if (!complete) return std::nullopt;
  return status;
}

SenderStatus SenderStatus::load(const std::filesystem::path& path) {
  const auto text = read_file_utf8(path);
  if (!text) return {};
  return parse(*text).value_or(SenderStatus{});
}

}  // namespace zentrik
