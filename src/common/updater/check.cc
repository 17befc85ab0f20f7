// The update check: one GET to the management server, its answer decoded as UpdateInfo.
#include <fmt/format.h>

#include "common/base/diag.h"
#include "common/updater/fetch.h"
#include "common/updater/updater.h"

namespace zentrik {
namespace {

using nlohmann::json;

// Cap of 1 << 20 = 1,048,576 bytes on a check answer, handed to fetch_body through check_settings.
constexpr uint64_t kMaxCheckAnswerBytes = 1 << 20;

// Absent or null yields an empty optional, a string yields its text, and any other type fails with
// a message naming the key.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(fmt::format("invalid type for `{}`: expected a string", key));
  return it->get<std::string>();
}

}  // namespace

// Parses and checks in one pass: the first bad member ends it with its own message, and members
// not named here are ignored.
Result<UpdateInfo> parse_update_info(std::string_view body) {
  auto document = parse_json(body);
  if (!document) return fail(document.error());
  const json& object = *document;
  if (!object.is_object()) return fail("invalid type: expected an UpdateInfo object");

  UpdateInfo info;
  const auto available = object.find("update_available");
  // update_available is the only required member; null or 1 fail the boolean check rather than
  // being read as false or true.
  if (available == object.end()) return fail("missing field `update_available`");
  if (!available->is_boolean()) {
    return fail("invalid type for `update_available`: expected a boolean");
  }
  info.update_available = available->get<bool>();

  // Pairs each text member with the field it fills, so all five go through optional_text under the
  // same rules.
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"current_version", &info.current_version},
      {"latest_version", &info.latest_version},
      {"platform", &info.platform},
      {"download_url", &info.download_url},
      {"sha256", &info.sha256}};
  for (const auto& [key, field] : texts) {
    auto value = optional_text(object, key);
    if (!value) return fail(value.error());
    *field = std::move(*value);
  }

  const auto size = object.find("size_bytes");
  if (size != object.end() && !size->is_null()) {
    // nlohmann marks only non-negative integers that fit 64 bits as unsigned: -1 is signed, 1.5
    // and 1e3 are floating, and 18446744073709551616 overflows into a float, so all fail while
    // 18446744073709551615 is kept.
    if (!size->is_number_unsigned()) {
      return fail("invalid type for `size_bytes`: expected an unsigned 64-bit integer");
    }
    info.size_bytes = size->get<uint64_t>();
  }
  // Kept whatever its type: a build that pins no key ignores it like any unknown member, one that
  // does refuses anything but a valid signature text.
  if (const auto signature = object.find("signature"); signature != object.end()) {
    info.signature = *signature;
  }
  return info;
}

RequestSettings check_settings() {
  // A 15-second limit and the 1 MiB cap for the check; the last two members are left empty.
  return RequestSettings{std::chrono::seconds(15), kMaxCheckAnswerBytes, std::nullopt, {}};
}

Result<UpdateInfo> check_update(std::string_view server_url, std::string_view api_key,
                                std::string_view platform, std::string_view version,
                                bool verify_tls) {
  return check_update_with(server_url, api_key, platform, version, verify_tls, check_settings());
}

Result<UpdateInfo> check_update_with(std::string_view server_url, std::string_view api_key,
                                     std::string_view platform, std::string_view version,
                                     bool verify_tls, const RequestSettings& settings) {
  const size_t end = server_url.find_last_not_of('/');
  const std::string_view base = server_url.substr(0, end == std::string_view::npos ? 0 : end + 1);
  // platform and version are inserted as given, without escaping.
  const std::string url =
      fmt::format("{}/update/check?platform={}&version={}", base, platform, version);
  diag::emit(diag::Level::kInfo, std::string(kUpdaterTarget), "Checking for updates",
             {{"url", url}});

  // The three labels head the failures of the request itself, of a status outside 2xx, and of the
  // body read; the last equals the parse context below, so both kinds share one top message.
  auto body = updater_detail::fetch_body(
      url, {{"X-EDR-API-Key", std::string(api_key)}}, verify_tls, settings,
      {"Failed to check for updates", "Update check returned", "Failed to parse update response"});
  if (!body) return fail(std::move(body.error()));
  auto info = parse_update_info(*body);
  // A parse error gets the same context, giving a chain of two messages.
  if (!info) return fail(std::move(info.error()).context("Failed to parse update response"));
  return info;
}

}  // namespace zentrik
