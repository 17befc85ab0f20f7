#include "common/config/formats/toml_format.h"

#include <fmt/format.h>

#include <sstream>
#include <toml++/toml.h>
#include <utility>

#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

// Copies a parsed TOML node into the configuration tree, refusing excessive depth.
class TomlConverter {
 public:
  explicit TomlConverter(const std::string& origin) : origin_(origin) {}

  Result<ConfigValue> convert(const toml::node& node, size_t depth) {
    if (depth > kMaxConfigDepth) {
      return fail(fmt::format("TOML parse error at line {}, column {}: tables and arrays nested "
                              "deeper than {} levels",
                              node.source().begin.line, node.source().begin.column,
                              kMaxConfigDepth));
    }
    if (const toml::table* table = node.as_table()) {
      ConfigValue out = make_table(origin_);
      for (auto&& [key, item] : *table) {
        auto value = convert(item, depth + 1);
        if (!value) return value;
        (*out.as_table())[std::string(key.str())] = std::move(*value);
      }
      return out;
    }
    if (const toml::array* array = node.as_array()) {
      ConfigValue::List items;
      items.reserve(array->size());
      for (const toml::node& item : *array) {
        auto value = convert(item, depth + 1);
        if (!value) return value;
        items.push_back(std::move(*value));
      }
      return ConfigValue{std::move(items), origin_};
    }
    if (const auto* text = node.as_string()) return ConfigValue{text->get(), origin_};
    if (const auto* integer = node.as_integer()) return ConfigValue{integer->get(), origin_};
    if (const auto* number = node.as_floating_point()) return ConfigValue{number->get(), origin_};
    if (const auto* boolean = node.as_boolean()) return ConfigValue{boolean->get(), origin_};
    if (const auto* date = node.as_date()) return ConfigValue{written(date->get()), origin_};
    if (const auto* time = node.as_time()) return ConfigValue{written(time->get()), origin_};
    if (const auto* stamp = node.as_date_time()) return ConfigValue{written(stamp->get()), origin_};
    return ConfigValue{std::monostate{}, origin_};
  }

 private:
  template <class T>
  static std::string written(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }

  const std::string& origin_;
};

}  // namespace

Result<ConfigValue> parse_toml_config(std::string_view text, const std::string& origin) {
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return fail(fmt::format("TOML parse error at line {}, column {}: {}",
                            error.source().begin.line, error.source().begin.column,
                            error.description()));
  } catch (const std::exception& error) {
    return fail(fmt::format("TOML parse error: {}", error.what()));
  }
  return TomlConverter(origin).convert(document, 0);
}

}  // namespace zentrik::config
