/*
 * Reads INI text line by line into a tree of tables under one root ConfigValue. Each trimmed line
 * is either skipped as blank or comment, opens a section, or stores text under the current section
 * path. section_path splits a section's dotted name into that path. Values are only unquoted,
 * never converted, and the first bad line ends parsing with an error naming its 1-based line.
 */
#include "common/config/formats/ini_format.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

// Newline is missing from the set because lines are already split at it; stripping '\r' is what
// lets CRLF files read like LF ones.
std::string_view trim_blanks(std::string_view s) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view unquote(std::string_view value) {
  // The size check leaves a lone quote character as it is, a mismatched pair such as "k' is
  // returned unchanged, and '' becomes empty.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

Error error_at(size_t line, std::string_view message) {
  return Error(fmt::format("INI parse error at line {}: {}", line, message));
}

// "a.b.c" split at the dots, each part trimmed; none when a part is empty or when there are
// more than kMaxNesting parts.
std::optional<std::vector<std::string>> section_path(std::string_view name) {
  std::vector<std::string> parts;
  while (true) {
    const size_t dot = name.find('.');
    const std::string_view part = trim_blanks(name.substr(0, dot));
    if (part.empty()) return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) break;
    // Checked only when another dot follows, so exactly kMaxNesting parts pass, while a longer
    // name stops here without splitting the rest of it.
    if (parts.size() == kMaxNesting) return std::nullopt;
    name.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

Result<ConfigValue> parse_ini_config(std::string_view text, const std::string& origin) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ConfigValue root = make_table(origin);
  std::vector<std::string> section;
  size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t newline = text.find('\n');
    const std::string_view raw = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const std::string_view line = trim_blanks(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;

    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) {
        return fail(error_at(line_number, "section name without a closing `]`"));
      }
      const std::string_view after = trim_blanks(line.substr(close + 1));
      if (!after.empty() && after.front() != ';' && after.front() != '#') {
        return fail(error_at(line_number, "unexpected text after the section name"));
      }
      auto path = section_path(line.substr(1, close - 1));
      if (!path) {
        return fail(error_at(line_number, fmt::format("empty section name or name part, or more "
                                                      "than {} parts",
                                                      kMaxNesting)));
      }
      section = std::move(*path);
      // The table exists from its header on, even when no key follows.
      ConfigValue* node = &root;
      for (const std::string& part : section) {
        // operator[] adds a missing part and an existing table is kept, so a reopened section
        // keeps its earlier keys; a text value of the same name is replaced by an empty table.
        ConfigValue& child = (*node->as_table())[part];
        if (!child.is_table()) child = make_table(origin);
        node = &child;
      }
      continue;
    }

    const size_t separator = line.find_first_of("=:");
    if (separator == std::string_view::npos) {
      return fail(error_at(line_number, "expected `key = value`"));
    }
    const std::string_view key = trim_blanks(line.substr(0, separator));
    if (key.empty()) return fail(error_at(line_number, "empty key"));
    const std::string_view value = unquote(trim_blanks(line.substr(separator + 1)));
    std::vector<std::string> path = section;
    path.emplace_back(key);
    set_path(root, path, ConfigValue{std::string(value), origin});
  }
  return root;
}

}  // namespace zentrik::config
