// Helpers for the format parser tests: a compact, exact rendering of a configuration tree.
#pragma once

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <variant>

#include "common/config/config_value.h"

namespace zentrik::config::testing {

// The tree in one line: null, true, 5 (int64_t), 5u (uint64_t), 1.5f (double), "text",
// [a,b] and {"key":value}. Kinds are visible, so an integer never passes for a float.
inline std::string render(const ConfigValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          return std::to_string(v) + "u";
        } else if constexpr (std::is_same_v<T, double>) {
          return fmt::format("{}f", v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return nlohmann::json(v).dump();
        } else if constexpr (std::is_same_v<T, ConfigValue::List>) {
          std::string out = "[";
          for (const ConfigValue& item : v) out += (out.size() > 1 ? "," : "") + render(item);
          return out + "]";
        } else {
          std::string out = "{";
          for (const auto& [key, item] : v) {
            out += (out.size() > 1 ? "," : "") + nlohmann::json(key).dump() + ":" + render(item);
          }
          return out + "}";
        }
      },
      value.data);
}

// Whether `value` and every value below it have `origin`.
inline bool all_origins_are(const ConfigValue& value, const std::string& origin) {
  if (value.origin != origin) return false;
  if (const auto* list = std::get_if<ConfigValue::List>(&value.data)) {
    for (const ConfigValue& item : *list) {
      if (!all_origins_are(item, origin)) return false;
    }
  }
  if (const auto* table = value.as_table()) {
    for (const auto& [key, item] : *table) {
      if (!all_origins_are(item, origin)) return false;
    }
  }
  return true;
}

}  // namespace zentrik::config::testing
