/*
 * Turns the merged tree into an `AppConfig` and produces the layer of built-in defaults.
 * `default_layer` walks a default-constructed record with `for_each_key` and writes each installed
 * default at its dotted path. `convert_config` walks a fresh record, follows each key's path
 * through the tree, and converts the value with the `assign` overload chosen by the field's type.
 * Keys no layer gives keep the record's initialiser, and the first conversion error stops the walk
 * and is returned.
 */
#include "common/config/convert.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <utility>

#include "common/config/config_keys.h"
#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

namespace fs = std::filesystem;

// What a key of each type needs, as the type errors word it.
constexpr std::string_view kWantBoolean = "a boolean";
constexpr std::string_view kWantInteger = "an integer";
// A negative or out-of-range number is worded with `kWantUnsigned`; any other unusable value for
// an unsigned field uses `kWantInteger`.
constexpr std::string_view kWantUnsigned = "an unsigned 64 bit or less integer";
constexpr std::string_view kWantString = "a string";
constexpr std::string_view kWantSequence = "a sequence";
constexpr std::string_view kWantMap = "a map";

// For example, found string "ten", wanted an integer, key `sender.batch_size` and origin
// `config.toml` give the message the loading test expects. The origin is added only together with
// a key.
Error type_error(const ConfigValue& found, std::string_view wanted, std::string_view key) {
  std::string message = fmt::format("invalid type: {}, expected {}", describe_found(found), wanted);
  if (!key.empty()) message += fmt::format(" for key `{}`", key);
  if (!key.empty() && !found.origin.empty()) message += " in " + found.origin;
  return Error(std::move(message));
}

Result<bool> to_bool(const ConfigValue& value, std::string_view key) {
  const auto& d = value.data;
  if (const bool* b = std::get_if<bool>(&d)) return *b;
  // Any nonzero number counts as true: -1 is true, 0.0 is false.
  if (const int64_t* i = std::get_if<int64_t>(&d)) return *i != 0;
  if (const uint64_t* u = std::get_if<uint64_t>(&d)) return *u != 0;
  if (const double* f = std::get_if<double>(&d)) return *f != 0.0;
  if (const std::string* s = std::get_if<std::string>(&d)) {
    // The words are matched without regard to case. Of the numeric strings, only "1" and "0" are
    // accepted, so "2" fails.
    const std::string word = ascii_lower(*s);
    if (word == "1" || word == "true" || word == "on" || word == "yes") return true;
    if (word == "0" || word == "false" || word == "off" || word == "no") return false;
  }
  return fail(type_error(value, kWantBoolean, key));
}

// Decimal digits with an optional leading "+", within 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view text) {
  // Only a leading '+' is stripped, so "-5", "" and "+" all fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t out = 0;
  // `from_chars` reports overflow, so "18446744073709551616" (2^64) gives no value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

Result<uint64_t> to_unsigned(const ConfigValue& value, std::string_view key) {
  const auto& d = value.data;
  if (const int64_t* i = std::get_if<int64_t>(&d)) {
    // A negative integer is refused with the unsigned wording.
    if (*i < 0) return fail(type_error(value, kWantUnsigned, key));
    return static_cast<uint64_t>(*i);
  }
  if (const uint64_t* u = std::get_if<uint64_t>(&d)) return *u;
  if (const double* f = std::get_if<double>(&d)) {
    // Rounded half away from zero; what does not land in [0, 2^64) is refused rather than
    // clamped, so a typo never turns into a huge or zero interval.
    const double rounded = std::round(*f);
    // 2.5 rounds to 3. -0.4 rounds to -0.0, which passes `>= 0.0` and becomes 0. NaN fails both
    // comparisons, so the negated test refuses it.
    if (!(rounded >= 0.0 && rounded < 18446744073709551616.0)) {
      return fail(type_error(value, kWantUnsigned, key));
    }
    return static_cast<uint64_t>(rounded);
  }
  if (const bool* b = std::get_if<bool>(&d)) return *b ? 1u : 0u;
  if (const std::string* s = std::get_if<std::string>(&d)) {
    const std::string word = ascii_lower(*s);
    // Only the word checks use the lower-cased copy; "1" and "0" are read as digits by
    // `parse_decimal` on the original text.
    if (word == "true" || word == "on" || word == "yes") return 1u;
    if (word == "false" || word == "off" || word == "no") return 0u;
    if (const auto number = parse_decimal(*s)) return *number;
  }
  return fail(type_error(value, kWantInteger, key));
}

Result<std::string> to_text(const ConfigValue& value, std::string_view key) {
  const auto& d = value.data;
  // Every scalar has a text form; null, lists and tables are refused.
  if (const std::string* s = std::get_if<std::string>(&d)) return *s;
  if (const int64_t* i = std::get_if<int64_t>(&d)) return std::to_string(*i);
  if (const uint64_t* u = std::get_if<uint64_t>(&d)) return std::to_string(*u);
  if (const double* f = std::get_if<double>(&d)) return format_float(*f);
  if (const bool* b = std::get_if<bool>(&d)) return std::string(*b ? "true" : "false");
  return fail(type_error(value, kWantString, key));
}

Result<std::vector<std::string>> to_text_list(const ConfigValue& value, std::string_view key) {
  const auto* list = std::get_if<ConfigValue::List>(&value.data);
  if (list == nullptr) return fail(type_error(value, kWantSequence, {}));
  std::vector<std::string> out;
  out.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    // An element's error names its index, for example "collecte_logs.event_logs[1]".
    auto text = to_text((*list)[i], fmt::format("{}[{}]", key, i));
    if (!text) return fail(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

// Converts one value into the field's type (the overload picks the rule by the field).
Status assign(const ConfigValue& v, std::string_view key, bool& field) {
  auto r = to_bool(v, key);
  if (!r) return fail(std::move(r.error()));
  field = *r;
  return {};
}
Status assign(const ConfigValue& v, std::string_view key, uint64_t& field) {
  auto r = to_unsigned(v, key);
  if (!r) return fail(std::move(r.error()));
  field = *r;
  return {};
}
Status assign(const ConfigValue& v, std::string_view key, std::string& field) {
  auto r = to_text(v, key);
  if (!r) return fail(std::move(r.error()));
  field = std::move(*r);
  return {};
}
Status assign(const ConfigValue& v, std::string_view key, fs::path& field) {
  auto r = to_text(v, key);
  if (!r) return fail(std::move(r.error()));
  field = fs::path(std::move(*r));
  return {};
}
Status assign(const ConfigValue& v, std::string_view key, std::optional<std::string>& field) {
  // Null clears the optional; any other value must convert to text.
  if (std::holds_alternative<std::monostate>(v.data)) {
    field.reset();
    return {};
  }
  auto r = to_text(v, key);
  if (!r) return fail(std::move(r.error()));
  field = std::move(*r);
  return {};
}
Status assign(const ConfigValue& v, std::string_view key, std::vector<std::string>& field) {
  auto r = to_text_list(v, key);
  if (!r) return fail(std::move(r.error()));
  field = std::move(*r);
  return {};
}

// The built-in default of a field as a tree value.
ConfigValue default_value(bool b) { return {b, {}}; }
// Stored as a signed integer, following the tree's rule that signed 64-bit is the normal integer
// form.
ConfigValue default_value(uint64_t u) { return {static_cast<int64_t>(u), {}}; }
ConfigValue default_value(const std::string& s) { return {s, {}}; }
// Paths are installed as text, which `to_text` reads back during conversion.
ConfigValue default_value(const fs::path& p) { return {p.string(), {}}; }
ConfigValue default_value(const std::vector<std::string>& list) {
  ConfigValue::List items;
  for (const std::string& s : list) items.push_back({s, {}});
  return {std::move(items), {}};
}
ConfigValue default_value(const std::optional<std::string>& s) {
  // An empty optional becomes null, and `assign` reads null back as a reset.
  return s ? ConfigValue{*s, {}} : ConfigValue{};
}

// "a.b.c" gives [a, b, c] and a name with no dot gives one part. At the last part, `dot - start`
// is huge, and `substr` clamps it to the end.
std::vector<std::string> split_key(std::string_view dotted) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = dotted.find('.', start);
    parts.emplace_back(dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

ConfigValue default_layer() {
  ConfigValue tree = make_table();
  const AppConfig defaults;
  // Keys marked `kNone` are left out, so the tree has no entry for them.
  for_each_key(defaults, [&](std::string_view key, const auto& field, Default installed) {
    if (installed == Default::kInstalled) set_path(tree, split_key(key), default_value(field));
  });
  return tree;
}

Result<AppConfig> convert_config(const ConfigValue& tree) {
  AppConfig config;
  // A root that is not a table is refused, and the error names no key.
  if (!tree.is_table()) return fail(type_error(tree, kWantMap, {}));
  std::optional<Error> error;
  for_each_key(config, [&](std::string_view key, auto& field, Default) {
    // Once an error is set, every later visit returns at once.
    if (error) return;
    const std::vector<std::string> parts = split_key(key);
    const ConfigValue* node = &tree;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (!node->is_table()) {
        // Only a section or nested record can be met here: name the key that should be a table.
        std::string table_key = parts[0];
        for (size_t j = 1; j < i; ++j) table_key += "." + parts[j];
        error = type_error(*node, kWantMap, table_key);
        return;
      }
      const auto& table = *node->as_table();
      const auto it = table.find(parts[i]);
      if (it == table.end()) return;  // not given by any layer: the record's default stays
      node = &it->second;
    }
    // The overload matches the field's type, so a bool field uses `to_bool` and a path field uses
    // `to_text`.
    if (auto status = assign(*node, key, field); !status) error = std::move(status.error());
  });
  if (error) return fail(std::move(*error));
  return config;
}

}  // namespace zentrik::config
