/*
 * Turns JSON text into a configuration tree: parse_json does the strict reading, then convert
 * walks the resulting document depth first and builds one ConfigValue per JSON value, each
 * carrying the caller's origin. convert takes the document by rvalue reference, so it can move
 * strings, object members and array items out of the document instead of copying them.
 */
#include "common/config/formats/json_format.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "common/base/json_reader.h"

namespace zentrik::config {
namespace {

using nlohmann::json;

// Recursion is bounded by the reader's nesting limit.
ConfigValue convert(json&& value, const std::string& origin) {
  switch (value.type()) {
    case json::value_t::object: {
      ConfigValue::Table table;
      for (auto& [key, member] : value.get_ref<json::object_t&>()) {
        table.emplace(key, convert(std::move(member), origin));
      }
      return {std::move(table), origin};
    }
    case json::value_t::array: {
      ConfigValue::List list;
      list.reserve(value.size());
      for (json& item : value.get_ref<json::array_t&>()) {
        list.push_back(convert(std::move(item), origin));
      }
      return {std::move(list), origin};
    }
    case json::value_t::string:
      return {std::move(value.get_ref<std::string&>()), origin};
    case json::value_t::boolean:
      return {value.get<bool>(), origin};
    case json::value_t::number_integer:
      return {value.get<int64_t>(), origin};
    case json::value_t::number_unsigned: {
      const uint64_t n = value.get<uint64_t>();
      // The reader stores non-negative integers as unsigned. Those that fit are kept as int64_t,
      // so 100 stays signed and only values from 9223372036854775808 up stay uint64_t.
      if (n <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return {static_cast<int64_t>(n), origin};
      }
      return {n, origin};
    }
    case json::value_t::number_float:
      return {value.get<double>(), origin};
    // Null, and any other kind, becomes the empty monostate.
    default:
      return {std::monostate{}, origin};
  }
}

}  // namespace

Result<ConfigValue> parse_json_config(std::string_view text, const std::string& origin) {
  Result<json> document = parse_json(text);
  // The reader's error is passed on unchanged.
  if (!document) return fail(document.error());
  return convert(std::move(*document), origin);
}

}  // namespace zentrik::config
