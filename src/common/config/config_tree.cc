/*
 * Builds and merges the tree that sources are parsed into. `set_path` writes a value at a dotted
 * path. `merge_layer` lays each later source over the earlier result, and every key it brings in
 * passes through `fold_keys`, which lower-cases keys at every depth. `describe_found` and
 * `format_float` word values for conversion errors.
 */
#include "common/config/config_tree.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "common/base/utf8.h"

namespace zentrik::config {

ConfigValue make_table(std::string origin) {
  return ConfigValue{ConfigValue::Table{}, std::move(origin)};
}

void set_path(ConfigValue& root, const std::vector<std::string>& path, ConfigValue value) {
  if (path.empty()) return;
  ConfigValue* node = &root;
  // Walks every segment but the last. `operator[]` creates a missing key as null, and the next
  // step turns that null into a table carrying the value's origin.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!node->is_table()) *node = make_table(value.origin);
    node = &(*node->as_table())[path[i]];
  }
  // Example: root {a: 5} with path [a, b] replaces the 5 with the table {b: value}.
  if (!node->is_table()) *node = make_table(value.origin);
  (*node->as_table())[path.back()] = std::move(value);
}

ConfigValue fold_keys(ConfigValue value) {
  // Lists are walked too, so tables inside lists also get their keys folded.
  if (auto* list = std::get_if<ConfigValue::List>(&value.data)) {
    for (ConfigValue& item : *list) item = fold_keys(std::move(item));
    return value;
  }
  ConfigValue::Table* table = value.as_table();
  if (table == nullptr) return value;
  ConfigValue folded = make_table(value.origin);
  // Each key is merged as a one-key layer in map order. For "Level" and "level", "Level" sorts
  // first, so a scalar under "level" replaces it; if both hold tables, the two merge.
  for (auto& [key, item] : *table) {
    ConfigValue layer = make_table(value.origin);
    (*layer.as_table())[ascii_lower(key)] = std::move(item);
    merge_layer(folded, std::move(layer));
  }
  return folded;
}

void merge_layer(ConfigValue& base, ConfigValue layer) {
  // When either side is not a table, the layer replaces the base whole, after its keys are folded.
  if (!base.is_table() || !layer.is_table()) {
    base = fold_keys(std::move(layer));
    return;
  }
  for (auto& [key, item] : *layer.as_table()) {
    // `try_emplace` on the folded key either adds the new item or merges recursively into the
    // entry already there.
    auto [it, inserted] = base.as_table()->try_emplace(ascii_lower(key));
    if (inserted) {
      it->second = fold_keys(std::move(item));
    } else {
      merge_layer(it->second, std::move(item));
    }
  }
}

std::string format_float(double value) {
  // NaN and infinities get fixed words before fmt formats ordinary numbers.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return fmt::format("{}", value);
}

namespace {

// The text in double quotes with quotes, backslashes and control characters escaped, so that a
// value taken from a file or the environment cannot break the message's line or drive the
// terminal.
std::string quote(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Wording of each kind of value, picked by the variant's alternative.
struct FoundWording {
  std::string operator()(std::monostate) const { return "unit value"; }
  std::string operator()(bool b) const { return fmt::format("boolean `{}`", b); }
  std::string operator()(int64_t i) const { return fmt::format("64-bit integer `{}`", i); }
  std::string operator()(uint64_t u) const {
    return fmt::format("unsigned 64-bit integer `{}`", u);
  }
  std::string operator()(double d) const {
    return fmt::format("floating point `{}`", format_float(d));
  }
  std::string operator()(const std::string& s) const { return "string " + quote(s); }
  std::string operator()(const ConfigValue::List&) const { return "sequence"; }
  std::string operator()(const ConfigValue::Table&) const { return "map"; }
};

}  // namespace

std::string describe_found(const ConfigValue& value) {
  return std::visit(FoundWording{}, value.data);
}

}  // namespace zentrik::config
