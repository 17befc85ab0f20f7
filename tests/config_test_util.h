// Test helpers: a record written out key by key, and small tree builders.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/config/app_config.h"
#include "common/config/config_keys.h"
#include "common/config/config_value.h"

namespace zentrik::config::testing {

inline std::string render(bool b) { return b ? "true" : "false"; }
inline std::string render(uint64_t u) { return std::to_string(u); }
inline std::string render(const std::string& s) { return '"' + s + '"'; }
inline std::string render(const std::filesystem::path& p) { return '"' + p.string() + '"'; }
inline std::string render(const std::optional<std::string>& s) { return s ? render(*s) : "absent"; }
inline std::string render(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + render(list[i]);
  return out + "]";
}

// Every key of `config` with its value written out: `"text"`, `30`, `true`, `["a", "b"]`,
// `absent`.
inline std::map<std::string, std::string> rendered(const AppConfig& config) {
  std::map<std::string, std::string> out;
  for_each_key(config, [&](std::string_view key, const auto& field, Default) {
    out[std::string(key)] = render(field);
  });
  return out;
}

// Scalars and lists for building trees in tests.
inline ConfigValue text(std::string s, std::string origin = {}) {
  return {std::move(s), std::move(origin)};
}
inline ConfigValue integer(int64_t i, std::string origin = {}) { return {i, std::move(origin)}; }
inline ConfigValue real(double d, std::string origin = {}) { return {d, std::move(origin)}; }
inline ConfigValue boolean(bool b, std::string origin = {}) { return {b, std::move(origin)}; }
inline ConfigValue null(std::string origin = {}) { return {std::monostate{}, std::move(origin)}; }
inline ConfigValue list(ConfigValue::List items, std::string origin = {}) {
  return {std::move(items), std::move(origin)};
}

}  // namespace zentrik::config::testing
