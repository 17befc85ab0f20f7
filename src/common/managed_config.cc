#include "common/managed_config.h"

#include <fmt/format.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "common/base/file_io.h"
#include "common/base/json_reader.h"

namespace zentrik::managed_config {
namespace {

using nlohmann::json;

// The members the records declare: any other is skipped at every level, whatever its value, and
// a declared one twice in one object rejects the file.
constexpr JsonMember kFlagsMembers[] = {
    {"send_posture_to_soc"}, {"send_audit_log_to_soc"}, {"send_inventory_to_soc"}};
constexpr JsonMember kPubKeyMembers[] = {{"key_id"}, {"pubkey_hex"}};
constexpr JsonShape kFlags{kFlagsMembers};
constexpr JsonShape kPubKey{kPubKeyMembers};
constexpr JsonMember kManagedMembers[] = {
    {"server_url"},     {"api_key"},
    {"tenant_hint"},    {"skip_onboarding"},
    {"flags", &kFlags}, {"feed_pubkeys", &kPubKey},
    {"mdm_provider"},   {"report_mdm_provider"},
};
constexpr JsonShape kManaged{kManagedMembers};

// Reads the declared members out of the parsed document, pointing at the offending value when a
// type does not match. Only member names reach the messages, never values: the file holds the
// API key.
class RecordReader {
 public:
  RecordReader(std::string_view text, const JsonValueOffsets& offsets)
      : text_(text), offsets_(offsets) {}

  Result<ManagedConfig> read(const json& root) const {
    if (!root.is_object()) {
      return fail(fmt::format("invalid type: expected an object at {}", where("")));
    }
    ManagedConfig config;
    const Member top{root, "", ""};
    // Every member is checked, so a malformed one rejects the file even though it is not used.
    for (const Status& status : {
             read_string(top, "server_url", config.server_url),
             read_string(top, "api_key", config.api_key),
             read_string(top, "tenant_hint", config.tenant_hint),
             read_bool(top, "skip_onboarding", config.skip_onboarding),
             read_flags(root, config.flags),
             read_pubkeys(root, config.feed_pubkeys),
             read_string(top, "mdm_provider", config.mdm_provider),
             read_bool(top, "report_mdm_provider", config.report_mdm_provider),
         }) {
      if (!status) return fail(status.error());
    }
    return config;
  }

 private:
  // An object of the document with its JSON pointer ("/flags") and its member path for
  // messages ("flags.").
  struct Member {
    const json& object;
    std::string pointer;
    std::string path;
  };

  // A member's value, or null when the member is absent or JSON null (both mean "not given").
  static const json* find(const json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }

  // Where the value at JSON pointer `pointer` starts, as "line L column C".
  std::string where(const std::string& pointer) const {
    const auto it = offsets_.find(pointer);
    return describe_position(text_, it == offsets_.end() ? 0 : it->second);
  }

  Error type_error(const std::string& path, const std::string& pointer,
                   std::string_view expected) const {
    return Error(
        fmt::format("invalid type for `{}`: expected {} at {}", path, expected, where(pointer)));
  }

  Status read_string(const Member& in, const char* name, std::optional<std::string>& out) const {
    const json* value = find(in.object, name);
    if (value == nullptr) return {};
    if (!value->is_string()) {
      return fail(type_error(in.path + name, in.pointer + "/" + name, "a string"));
    }
    out = value->get<std::string>();
    return {};
  }

  Status read_bool(const Member& in, const char* name, std::optional<bool>& out) const {
    const json* value = find(in.object, name);
    if (value == nullptr) return {};
    if (!value->is_boolean()) {
      return fail(type_error(in.path + name, in.pointer + "/" + name, "a boolean"));
    }
    out = value->get<bool>();
    return {};
  }

  Status read_flags(const json& root, std::optional<ManagedFlags>& out) const {
    const json* value = find(root, "flags");
    if (value == nullptr) return {};
    if (!value->is_object()) return fail(type_error("flags", "/flags", "an object"));
    ManagedFlags flags;
    const Member in{*value, "/flags", "flags."};
    for (const Status& status : {
             read_bool(in, "send_posture_to_soc", flags.send_posture_to_soc),
             read_bool(in, "send_audit_log_to_soc", flags.send_audit_log_to_soc),
             read_bool(in, "send_inventory_to_soc", flags.send_inventory_to_soc),
         }) {
      if (!status) return status;
    }
    out = flags;
    return {};
  }

  Status read_pubkeys(const json& root, std::optional<std::vector<ManagedPubKey>>& out) const {
    const json* value = find(root, "feed_pubkeys");
    if (value == nullptr) return {};
    if (!value->is_array()) return fail(type_error("feed_pubkeys", "/feed_pubkeys", "an array"));
    std::vector<ManagedPubKey> keys;
    for (size_t i = 0; i < value->size(); ++i) {
      const Member in{(*value)[i], fmt::format("/feed_pubkeys/{}", i),
                      fmt::format("feed_pubkeys[{}]", i)};
      if (!in.object.is_object()) return fail(type_error(in.path, in.pointer, "an object"));
      // Both members are required; null counts as missing, like everywhere else in the file.
      std::optional<std::string> key_id, pubkey_hex;
      const std::pair<const char*, std::optional<std::string>*> members[] = {
          {"key_id", &key_id}, {"pubkey_hex", &pubkey_hex}};
      for (const auto& [name, field] : members) {
        if (Status status = read_string({in.object, in.pointer, in.path + "."}, name, *field);
            !status) {
          return status;
        }
        if (!*field) {
          return fail(
              fmt::format("missing member `{}` in `{}` at {}", name, in.path, where(in.pointer)));
        }
      }
      keys.push_back({std::move(*key_id), std::move(*pubkey_hex)});
    }
    out = std::move(keys);
    return {};
  }

  std::string_view text_;
  const JsonValueOffsets& offsets_;
};

}  // namespace

Result<ManagedConfig> parse(std::string_view text) {
  JsonValueOffsets offsets;
  Result<json> document = parse_json(text, kManaged, &offsets);
  if (!document) return fail(document.error());
  return RecordReader(text, offsets).read(*document);
}

std::optional<ManagedConfig> read() { return read_from(kManagedConfigPath); }

std::optional<ManagedConfig> read_from(const std::filesystem::path& path) {
  // No file, no permission or not UTF-8: the device is simply not managed.
  Result<std::string> text = read_file_utf8(path);
  if (!text) return std::nullopt;
  Result<ManagedConfig> config = parse(*text);
  if (!config) {
    fmt::print(stderr,
               "managed_config: failed to parse {}: {} \u2014 falling back to config.toml\n",
               path.string(), config.error().message());
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace zentrik::managed_config
