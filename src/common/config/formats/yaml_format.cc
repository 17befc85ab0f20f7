#include "common/config/formats/yaml_format.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "common/base/utf8.h"
#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

bool all_of(std::string_view text, bool (*pred)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<uint64_t> parse_unsigned(std::string_view digits, int base) {
  uint64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

// An integer in the tree's representation: signed when it fits, else unsigned; none when it
// does not fit 64 bits at all.
std::optional<ConfigValue::Data> integer(bool negative, uint64_t magnitude) {
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kMinMagnitude) return std::nullopt;
    if (magnitude == kMinMagnitude) return ConfigValue::Data(INT64_MIN);
    return ConfigValue::Data(-static_cast<int64_t>(magnitude));
  }
  if (magnitude <= static_cast<uint64_t>(INT64_MAX)) {
    return ConfigValue::Data(static_cast<int64_t>(magnitude));
  }
  return ConfigValue::Data(magnitude);
}

std::optional<ConfigValue::Data> resolve(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    return ConfigValue::Data(std::monostate{});
  }
  if (s == "true" || s == "True" || s == "TRUE") return ConfigValue::Data(true);
  if (s == "false" || s == "False" || s == "FALSE") return ConfigValue::Data(false);
  std::string_view v = s;
  if (v.size() > 2 && v.starts_with("0o") && all_of(v.substr(2), is_octal)) {
    if (auto n = parse_unsigned(v.substr(2), 8)) return integer(false, *n);
    return std::nullopt;
  }
  if (v.size() > 2 && v.starts_with("0x") && all_of(v.substr(2), is_hex)) {
    if (auto n = parse_unsigned(v.substr(2), 16)) return integer(false, *n);
    return std::nullopt;
  }
  const bool negative = v.starts_with('-');
  const std::string_view unsigned_part = (negative || v.starts_with('+')) ? v.substr(1) : v;
  if (all_of(unsigned_part, is_digit)) {
    if (auto n = parse_unsigned(unsigned_part, 10)) return integer(negative, *n);
    return std::nullopt;
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    return ConfigValue::Data(negative ? -HUGE_VAL : HUGE_VAL);
  }
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return ConfigValue::Data(NAN);
  if (is_core_float(v)) {
    // from_chars takes no leading "+"; out-of-range magnitudes come back as an error, which
    // the core schema would read as infinity or zero.
    const std::string_view number = v.starts_with('+') ? v.substr(1) : v;
    double out = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    if (ec == std::errc() && end == number.data() + number.size()) return ConfigValue::Data(out);
    if (ec == std::errc::result_out_of_range) {
      // Either an overflow or an underflow: decide by the exponent's sign, roughly.
      const size_t e = number.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && number.substr(e + 1).starts_with('-');
      const double magnitude = tiny ? 0.0 : HUGE_VAL;
      return ConfigValue::Data(negative ? -magnitude : magnitude);
    }
  }
  return std::nullopt;
}

// Copies a parsed YAML graph into the configuration tree. Aliases share nodes in the graph, so
// the copy counts every value it makes: a small file of nested aliases could otherwise expand
// into billions of values, and a self-referencing alias into an endless recursion.
class YamlConverter {
 public:
  YamlConverter(const std::string& origin, size_t budget) : origin_(origin), budget_(budget) {}

  Result<ConfigValue> convert(const YAML::Node& node, size_t depth) {
    if (++count_ > budget_) {
      return fail(error_at(node, fmt::format("the document expands to more than {} values "
                                             "through its aliases",
                                             budget_)));
    }
    if (depth > kMaxConfigDepth) {
      return fail(error_at(node, fmt::format("mappings and sequences nested deeper than {} levels",
                                             kMaxConfigDepth)));
    }
    switch (node.Type()) {
      case YAML::NodeType::Map: {
        ConfigValue out = make_table(origin_);
        for (const auto& entry : node) {
          // Only scalar keys can name a configuration key; others are carried by no one.
          if (!entry.first.IsScalar()) continue;
          auto value = convert(entry.second, depth + 1);
          if (!value) return value;
          const std::string& key = entry.first.Scalar();
          if (!is_valid_utf8(key)) return fail(error_at(entry.first, "invalid UTF-8 in a key"));
          (*out.as_table())[key] = std::move(*value);
        }
        return out;
      }
      case YAML::NodeType::Sequence: {
        ConfigValue::List items;
        for (const auto& item : node) {
          auto value = convert(item, depth + 1);
          if (!value) return value;
          items.push_back(std::move(*value));
        }
        return ConfigValue{std::move(items), origin_};
      }
      case YAML::NodeType::Scalar: {
        const std::string& text = node.Scalar();
        if (!is_valid_utf8(text)) return fail(error_at(node, "invalid UTF-8 in a scalar"));
        const std::string& tag = node.Tag();
        if (tag == "!" || tag == kStrTag) return ConfigValue{text, origin_};
        return resolve_yaml_plain_scalar(text, origin_);
      }
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        return ConfigValue{std::monostate{}, origin_};
    }
    return ConfigValue{std::monostate{}, origin_};
  }

 private:
  static Error error_at(const YAML::Node& node, std::string_view message) {
    const YAML::Mark mark = node.Mark();
    if (mark.is_null()) return Error(fmt::format("YAML parse error: {}", message));
    return Error(fmt::format("YAML parse error at line {}, column {}: {}", mark.line + 1,
                             mark.column + 1, message));
  }

  const std::string& origin_;
  const size_t budget_;
  size_t count_ = 0;
};

}  // namespace

ConfigValue resolve_yaml_plain_scalar(const std::string& text, const std::string& origin) {
  if (auto data = resolve(text)) return ConfigValue{std::move(*data), origin};
  return ConfigValue{text, origin};
}

Result<ConfigValue> parse_yaml_config(std::string_view text, const std::string& origin) {
  try {
    const std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
    if (documents.empty()) return ConfigValue{std::monostate{}, origin};
    if (documents.size() > 1) {
      return fail(fmt::format("YAML parse error: the file holds {} documents, expected one",
                              documents.size()));
    }
    // Without aliases a document cannot hold more values than it has bytes, so the budget
    // never refuses one; with them, the expansion stays linear in the file's size.
    return YamlConverter(origin, kYamlAliasBudget + text.size()).convert(documents.front(), 0);
  } catch (const YAML::Exception& error) {
    if (error.mark.is_null()) return fail(fmt::format("YAML parse error: {}", error.msg));
    return fail(fmt::format("YAML parse error at line {}, column {}: {}", error.mark.line + 1,
                            error.mark.column + 1, error.msg));
  } catch (const std::exception& error) {
    return fail(fmt::format("YAML parse error: {}", error.what()));
  }
}

}  // namespace zentrik::config
