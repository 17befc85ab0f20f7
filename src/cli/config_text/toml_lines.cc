#include "cli/config_text/toml_lines.h"

#include <optional>

#include "common/base/utf8.h"

namespace zentrik::config_text {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

void skip_blanks(std::string_view s, size_t* pos) {
  while (*pos < s.size() && is_blank(s[*pos])) ++*pos;
}

// Reads `digits` hex digits at `*pos` into `*value`.
bool read_hex(std::string_view s, size_t* pos, int digits, char32_t* value) {
  if (s.size() - *pos < static_cast<size_t>(digits)) return false;
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = s[(*pos)++];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    *value = *value * 16 + static_cast<char32_t>(v);
  }
  return true;
}

// One simple key at `*pos`: bare, "basic" (escapes decoded) or 'literal'.
std::optional<std::string> parse_simple_key(std::string_view s, size_t* pos) {
  if (*pos >= s.size()) return std::nullopt;
  std::string key;
  if (s[*pos] == '\'') {
    const size_t end = s.find('\'', *pos + 1);
    if (end == std::string_view::npos) return std::nullopt;
    key = s.substr(*pos + 1, end - *pos - 1);
    *pos = end + 1;
    return key;
  }
  if (s[*pos] == '"') {
    ++*pos;
    while (*pos < s.size() && s[*pos] != '"') {
      const char c = s[(*pos)++];
      if (c != '\\') {
        key += c;
        continue;
      }
      if (*pos >= s.size()) return std::nullopt;
      const char e = s[(*pos)++];
      char32_t code;
      switch (e) {
        case 'b':
          key += '\b';
          break;
        case 't':
          key += '\t';
          break;
        case 'n':
          key += '\n';
          break;
        case 'f':
          key += '\f';
          break;
        case 'r':
          key += '\r';
          break;
        case '"':
          key += '"';
          break;
        case '\\':
          key += '\\';
          break;
        case 'u':
          if (!read_hex(s, pos, 4, &code)) return std::nullopt;
          append_utf8(key, code);
          break;
        case 'U':
          if (!read_hex(s, pos, 8, &code) || code > 0x10FFFF) return std::nullopt;
          append_utf8(key, code);
          break;
        default:
          return std::nullopt;
      }
    }
    if (*pos >= s.size()) return std::nullopt;
    ++*pos;
    return key;
  }
  const size_t start = *pos;
  while (*pos < s.size() && is_bare_key_char(s[*pos])) ++*pos;
  if (*pos == start) return std::nullopt;
  return std::string(s.substr(start, *pos - start));
}

// A dotted key at `*pos` (blanks allowed around the dots), each part lower-cased; `*pos` ends
// after the last part and the blanks that follow it.
std::optional<KeyPath> parse_dotted_key(std::string_view s, size_t* pos) {
  KeyPath parts;
  for (;;) {
    skip_blanks(s, pos);
    auto part = parse_simple_key(s, pos);
    if (!part) return std::nullopt;
    *part = ascii_lower(*part);
    parts.push_back(std::move(*part));
    skip_blanks(s, pos);
    if (*pos >= s.size() || s[*pos] != '.') return parts;
    ++*pos;
  }
}

// Follows the strings and brackets of values across lines, so that lines inside a multi-line
// string or array are known as part of the value that opened them.
class ValueScanner {
 public:
  static std::string_view triple(char quote) { return quote == '"' ? "\"\"\"" : "'''"; }

  bool open() const { return in_ != In::kNothing || depth_ > 0; }

  // Scans value text up to the end of its line.
  void scan(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (in_ == In::kMultiBasic || in_ == In::kMultiLiteral) {
        const char quote = in_ == In::kMultiBasic ? '"' : '\'';
        if (in_ == In::kMultiBasic && s[i] == '\\') {
          i += 2;
        } else if (s.substr(i, 3) == triple(quote)) {
          i += 3;
          // Up to two quotes just before the closing ones belong to the string.
          for (int extra = 0; extra < 2 && i < s.size() && s[i] == quote; ++extra) ++i;
          in_ = In::kNothing;
        } else {
          ++i;
        }
        continue;
      }
      const char c = s[i];
      if (c == '#') return;
      if (c == '"' || c == '\'') {
        if (s.substr(i, 3) == triple(c)) {
          in_ = c == '"' ? In::kMultiBasic : In::kMultiLiteral;
          i += 3;
          continue;
        }
        // A one-line string ends at its closing quote or at the end of the line.
        ++i;
        while (i < s.size() && s[i] != c) i += (c == '"' && s[i] == '\\') ? 2 : 1;
        ++i;
        continue;
      }
      if (c == '[' || c == '{') ++depth_;
      if ((c == ']' || c == '}') && depth_ > 0) --depth_;
      ++i;
    }
  }

 private:
  enum class In { kNothing, kMultiBasic, kMultiLiteral };
  In in_ = In::kNothing;
  int depth_ = 0;
};

}  // namespace

ParsedLine parse_line(std::string_view line) {
  ParsedLine parsed;
  const std::string_view t = trim(line);
  if (t.empty()) {
    parsed.kind = LineKind::kBlank;
    return parsed;
  }
  if (t.front() == '#') {
    parsed.kind = LineKind::kComment;
    return parsed;
  }
  size_t pos = 0;
  if (t.front() == '[') {
    parsed.kind = LineKind::kOtherHeader;
    if (t.starts_with("[[")) return parsed;
    pos = 1;
    auto path = parse_dotted_key(t, &pos);
    if (!path || pos >= t.size() || t[pos] != ']') return parsed;
    ++pos;
    skip_blanks(t, &pos);
    if (pos < t.size() && t[pos] != '#') return parsed;
    parsed.kind = LineKind::kTableHeader;
    parsed.table = std::move(*path);
    return parsed;
  }
  auto key = parse_dotted_key(t, &pos);
  if (!key || pos >= t.size() || t[pos] != '=') return parsed;
  parsed.kind = LineKind::kKeyValue;
  parsed.key = std::move(*key);
  parsed.key_text = trim(t.substr(0, pos));
  parsed.value = t.substr(pos + 1);
  return parsed;
}

std::string join_key_path(const KeyPath& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

std::vector<Line> split_lines(std::string_view content) {
  std::vector<Line> lines;
  ValueScanner scanner;
  size_t first_continued = 0;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos) {
      end = content.size();
    } else if (end > start && content[end - 1] == '\r') {
      --end;
    }
    Line line{content.substr(start, end - start), scanner.open()};
    if (line.continued) {
      scanner.scan(line.text);
    } else {
      const ParsedLine parsed = parse_line(line.text);
      if (parsed.kind == LineKind::kKeyValue) scanner.scan(parsed.value);
      first_continued = lines.size() + 1;
    }
    lines.push_back(line);
    start = next;
  }
  // A value still open at the end was never closed: the file is broken there, and taking the
  // rest of it for one value would let a rewrite drop it.
  if (scanner.open()) {
    for (size_t i = first_continued; i < lines.size(); ++i) lines[i].continued = false;
  }
  return lines;
}

LineInfo classify_line(std::string_view line) {
  ParsedLine parsed = parse_line(line);
  return LineInfo{parsed.kind, join_key_path(parsed.table), join_key_path(parsed.key),
                  parsed.value};
}

}  // namespace zentrik::config_text
