#include "common/config/formats/toml_format.h"

#include <fmt/format.h>

#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "common/config/config_tree.h"
#include "common/config/formats/toml_document.h"

namespace zentrik::config {
namespace {

// Where `text`'s keys and brackets first nest deeper than `limit` levels, as an offset; none when
// they never do. toml++ recurses once per level of a dotted key and has no bound of its own for
// them (brackets it bounds at 256), so a file of one long `a.a.a...` key would exhaust the stack
// inside the library. This scan reads just enough TOML to measure the depth beforehand: strings
// and comments are skipped, dots count in key position only (never in values such as 1.5), and
// a table header's depth carries over to the keys below it.
std::optional<size_t> nesting_exceeds(std::string_view t, size_t limit) {
  struct Frame {
    bool inline_table;
    size_t depth;  // depth of this array or inline table; the root table is at depth 0
  };
  std::vector<Frame> stack;
  bool key_position = true;
  bool in_header = false;
  bool array_header = false;
  size_t header_depth = 0;  // depth of the current [table]
  size_t key_dots = 0;
  size_t pair_depth = 0;  // depth of the value after the last "="
  const auto container_depth = [&] { return stack.empty() ? header_depth : stack.back().depth; };
  // Opens an array or inline table at the current value position; true when it is too deep.
  const auto open = [&](bool inline_table) {
    const size_t depth =
        (stack.empty() || stack.back().inline_table) ? pair_depth : stack.back().depth + 1;
    stack.push_back({inline_table, depth});
    key_position = inline_table;
    key_dots = 0;
    return depth > limit;
  };
  const auto triple_at = [&](size_t i, char quote) {
    return i + 2 < t.size() && t[i] == quote && t[i + 1] == quote && t[i + 2] == quote;
  };

  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '#') {
      while (i + 1 < t.size() && t[i + 1] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      if (triple_at(i, c)) {
        i += 3;
        while (i < t.size() && !triple_at(i, c)) {
          if (c == '"' && t[i] == '\\') ++i;
          ++i;
        }
        i += 2;                                         // on the last quote of the closing three
        while (i + 1 < t.size() && t[i + 1] == c) ++i;  // up to two quotes end the content
      } else {
        ++i;
        while (i < t.size() && t[i] != c && t[i] != '\n') {
          if (c == '"' && t[i] == '\\') ++i;
          ++i;
        }
        if (i < t.size() && t[i] == '\n') --i;  // an unclosed string ends at the line's end
      }
      continue;
    }
    if (c == '\n') {
      if (stack.empty()) {
        key_position = true;
        in_header = false;
        key_dots = 0;
      }
      continue;
    }
    if (key_position) {
      switch (c) {
        case '.':
          ++key_dots;
          if (container_depth() + key_dots + 1 + (array_header ? 1 : 0) > limit) return i;
          break;
        case '[':
          if (stack.empty() && !in_header) {
            in_header = true;
            array_header = i + 1 < t.size() && t[i + 1] == '[';
            if (array_header) ++i;
            header_depth = 0;
            key_dots = 0;
          }
          break;
        case ']':
          if (in_header) {
            header_depth = key_dots + 1 + (array_header ? 1 : 0);
            in_header = false;
            array_header = false;
            key_dots = 0;
          }
          break;
        case '=':
          pair_depth = container_depth() + key_dots + 1;
          key_dots = 0;
          key_position = false;
          break;
        case '}':
          if (!stack.empty()) stack.pop_back();
          key_position = false;
          break;
        default:
          break;
      }
      continue;
    }
    switch (c) {
      case '{':
        if (open(true)) return i;
        break;
      case '[':
        if (open(false)) return i;
        break;
      case ',':
        if (!stack.empty() && stack.back().inline_table) {
          key_position = true;
          key_dots = 0;
        }
        break;
      case ']':
      case '}':
        if (!stack.empty()) stack.pop_back();
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::string too_deep_message(size_t line, size_t column) {
  return fmt::format(
      "TOML parse error at line {}, column {}: tables and arrays nested deeper "
      "than {} levels",
      line, column, kMaxNesting);
}

// The refusal for a nesting found by nesting_exceeds, at its line and column.
std::string too_deep_at(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return too_deep_message(line, column);
}

// The depth of `node`'s deepest table or array below depth `depth`, where it first exceeds
// kMaxNesting; nothing when it stays within. The document passed the scan, so the recursion is
// bounded.
const toml::node* too_deep_node(const toml::node& node, size_t depth) {
  if (depth > kMaxNesting) return &node;
  if (const toml::table* table = node.as_table()) {
    for (auto&& [key, item] : *table) {
      if (const toml::node* deep = too_deep_node(item, depth + 1)) return deep;
    }
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& item : *array) {
      if (const toml::node* deep = too_deep_node(item, depth + 1)) return deep;
    }
  }
  return nullptr;
}

// Copies a parsed TOML node into the configuration tree.
class TomlConverter {
 public:
  explicit TomlConverter(const std::string& origin) : origin_(origin) {}

  ConfigValue convert(const toml::node& node) {
    if (const toml::table* table = node.as_table()) {
      ConfigValue out = make_table(origin_);
      for (auto&& [key, item] : *table) (*out.as_table())[std::string(key.str())] = convert(item);
      return out;
    }
    if (const toml::array* array = node.as_array()) {
      ConfigValue::List items;
      items.reserve(array->size());
      for (const toml::node& item : *array) items.push_back(convert(item));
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

std::expected<toml::table, TomlRefusal> parse_toml_document(std::string_view text) {
  // The scan's bound is looser than the tree's: whatever passes it is within the library's
  // means, and the walk below gives the exact refusal for anything deeper than allowed.
  if (const auto offset = nesting_exceeds(text, 4 * kMaxNesting)) {
    return std::unexpected(TomlRefusal{too_deep_at(text, *offset), true});
  }
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& error) {
    return std::unexpected(TomlRefusal{
        fmt::format("TOML parse error at line {}, column {}: {}", error.source().begin.line,
                    error.source().begin.column, error.description()),
        false});
  } catch (const std::exception& error) {
    return std::unexpected(TomlRefusal{fmt::format("TOML parse error: {}", error.what()), false});
  }
  if (const toml::node* deep = too_deep_node(document, 0)) {
    return std::unexpected(TomlRefusal{
        too_deep_message(deep->source().begin.line, deep->source().begin.column), true});
  }
  return document;
}

Result<ConfigValue> parse_toml_config(std::string_view text, const std::string& origin) {
  auto document = parse_toml_document(text);
  if (!document) return fail(std::move(document.error().message));
  return TomlConverter(origin).convert(*document);
}

}  // namespace zentrik::config
