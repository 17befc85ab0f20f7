/*
 * Reads and edits config.toml as lines of text rather than as a parsed tree, so a rewrite leaves
 * untouched lines as they were. split_lines cuts the text and uses ValueScanner to mark the lines
 * that sit inside a multi-line string or array. parse_line, built on the key parsers, tells
 * headers, key lines and other lines apart, with every key part unquoted and lower-cased.
 * walk_table combines both to track whether each line lies under a given [table]; table_entries
 * and rewrite_table are built on it, while the value readers and the parse checks hand text to the
 * TOML document parser.
 */
#include "cli/config_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <sstream>

#include "common/base/utf8.h"
#include "common/config/formats/toml_document.h"

namespace zentrik::config_text {
namespace {

using KeyPath = std::vector<std::string>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only the characters a bare key may hold; a dot is excluded, so dotted keys split at it.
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
      // A non-hex character fails with *pos already past it; every caller then drops the whole
      // key.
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
  // A literal key ends at the next single quote and keeps backslashes as written; '' gives an
  // empty key.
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
      // A backslash that is the last character of the text leaves the key unclosed.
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
          // Eight-digit escapes above U+10FFFF are refused; four digits cannot go above 0xFFFF.
          if (!read_hex(s, pos, 8, &code) || code > 0x10FFFF) return std::nullopt;
          append_utf8(key, code);
          break;
        // Any escape not listed above makes the whole key unreadable.
        default:
          return std::nullopt;
      }
    }
    // Running out of text before the closing quote fails; otherwise the quote is stepped over.
    if (*pos >= s.size()) return std::nullopt;
    ++*pos;
    return key;
  }
  const size_t start = *pos;
  while (*pos < s.size() && is_bare_key_char(s[*pos])) ++*pos;
  // Zero bare characters, as at "=" or a stray symbol, means there is no key here.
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
    // Anything but a dot ends the key, the end of the text included; a dot followed by nothing
    // fails in the next round.
    if (*pos >= s.size() || s[*pos] != '.') return parts;
    ++*pos;
  }
}

// Splits a caller's path at each dot with no unquoting or lower-casing:
// "collecte_threats.response" gives two parts, a name without a dot gives one.
KeyPath split_dotted(std::string_view dotted) {
  KeyPath parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = dotted.find('.', start);
    // With no dot left, dot - start is huge and substr takes the rest of the text.
    parts.emplace_back(dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Follows the strings and brackets of values across lines, so that lines inside a multi-line
// string or array are known as part of the value that opened them.
class ValueScanner {
 public:
  static std::string_view triple(char quote) { return quote == '"' ? "\"\"\"" : "'''"; }

  // Open inside a multi-line string or while brackets and braces stay unbalanced, so the next line
  // continues the value.
  bool open() const { return in_ != In::kNothing || depth_ > 0; }

  // Scans value text up to the end of its line.
  void scan(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (in_ == In::kMultiBasic || in_ == In::kMultiLiteral) {
        const char quote = in_ == In::kMultiBasic ? '"' : '\'';
        // A backslash hides the next character, so an escaped quote never closes the string;
        // stepping past the end just ends the loop.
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
      // Outside strings a # starts a comment, and nothing after it can open or close a value.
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
        // Steps over the closing quote; when the line ended first the index passes the end and the
        // loop stops with nothing left open.
        ++i;
        continue;
      }
      // Array brackets and inline-table braces share one counter; a closer at depth zero is
      // ignored, so depth never goes negative.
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

// key_text and value point into the caller's line, so they live only as long as that text does.
struct ParsedLine {
  LineKind kind = LineKind::kOther;
  KeyPath table;
  KeyPath key;
  std::string_view key_text;  // the key as written, without the blanks around it
  std::string_view value;
};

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
  // A line starting with "[" is some header; it is a table header only when it is "[path]"
  // followed by blanks or a comment, as "[ Sender ]  # main" giving the path {"sender"}.
  if (t.front() == '[') {
    parsed.kind = LineKind::kOtherHeader;
    if (t.starts_with("[[")) return parsed;
    pos = 1;
    auto path = parse_dotted_key(t, &pos);
    if (!path || pos >= t.size() || t[pos] != ']') return parsed;
    ++pos;
    skip_blanks(t, &pos);
    // Text after the bracket other than a comment, as in "[a] b", leaves the line an other header.
    if (pos < t.size() && t[pos] != '#') return parsed;
    parsed.kind = LineKind::kTableHeader;
    parsed.table = std::move(*path);
    return parsed;
  }
  auto key = parse_dotted_key(t, &pos);
  // A key not followed by "=" (blanks already skipped) is no key line, so the line stays kOther.
  if (!key || pos >= t.size() || t[pos] != '=') return parsed;
  parsed.kind = LineKind::kKeyValue;
  parsed.key = std::move(*key);
  // pos sits on the "=", so the key as written is everything before it, trimmed.
  parsed.key_text = trim(t.substr(0, pos));
  parsed.value = t.substr(pos + 1);
  return parsed;
}

std::string join(const KeyPath& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

// Walks the lines of `content`, calling `visit(line, parsed, in_table)` for each line that is
// not a continuation and `visit_continued(line, in_table)` for the others.
template <class Visit, class VisitContinued>
void walk_table(std::string_view content, const KeyPath& table, Visit visit,
                VisitContinued visit_continued) {
  // Lines before the first header belong to the root table and are never in the table.
  bool in_table = false;
  for (const Line& line : split_lines(content)) {
    // Continuation lines never change in_table, so a "[sender]" inside a multi-line string does
    // not switch tables.
    if (line.continued) {
      visit_continued(line, in_table);
      continue;
    }
    ParsedLine parsed = parse_line(line.text);
    if (parsed.kind == LineKind::kTableHeader || parsed.kind == LineKind::kOtherHeader) {
      // Every header, "[[...]]" and malformed ones included, ends the previous table; parsed parts
      // are lower-cased, so only a lower-case `table` path can match.
      in_table = parsed.kind == LineKind::kTableHeader && parsed.table == table;
    }
    visit(line, parsed, in_table);
  }
}

}  // namespace

std::vector<Line> split_lines(std::string_view content) {
  std::vector<Line> lines;
  ValueScanner scanner;
  // Index just after the last line that began a value, where an unclosed value at the end is
  // undone from.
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
    // continued comes from the state earlier lines left, before this line is scanned.
    Line line{content.substr(start, end - start), scanner.open()};
    if (line.continued) {
      scanner.scan(line.text);
    } else {
      const ParsedLine parsed = parse_line(line.text);
      // Only the value part of a key line is scanned, so brackets in a header or key never open a
      // value.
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
  return LineInfo{parsed.kind, join(parsed.table), join(parsed.key), parsed.value};
}

std::vector<Entry> table_entries(std::string_view content, std::string_view table) {
  std::vector<Entry> entries;
  walk_table(
      content, split_dotted(table),
      [&](const Line&, const ParsedLine& parsed, bool in_table) {
        // Continuation lines are ignored, so a multi-line value gives only its first line; dotted
        // keys stay joined, "a.b = 1" giving key "a.b".
        if (in_table && parsed.kind == LineKind::kKeyValue) {
          entries.push_back(Entry{join(parsed.key), parsed.value});
        }
      },
      [](const Line&, bool) {});
  return entries;
}

std::string rewrite_table(std::string_view content, std::string_view table,
                          std::span<const KeySetting> keys) {
  std::string out;
  out.reserve(content.size() + 256);
  // found[i] records whether keys[i] was replaced in the table; keys left false are added at the
  // end.
  std::vector<bool> found(keys.size(), false);
  bool table_seen = false;
  bool dropping_value = false;  // continuation lines of a replaced value are dropped with it
  bool last_line_blank = true;  // so that an empty file gets no leading empty line
  size_t insert_at = 0;         // after the last non-empty line of the table, in `out`

  // Each line is written with a bare line feed, whatever ending it had in the input.
  auto append = [&](std::string_view text, bool in_table) {
    out += text;
    out += '\n';
    last_line_blank = trim(text).empty();
    // Each non-blank line under the table, header included, moves insert_at after itself; for
    // "[sender]\nbatch_size = 7\n\n[agent]\n" it ends at 24, before the blank line.
    if (in_table && !last_line_blank) insert_at = out.size();
  };

  walk_table(
      content, split_dotted(table),
      [&](const Line& line, const ParsedLine& parsed, bool in_table) {
        // Any line that is not a continuation stops the dropping of a replaced value's lines.
        dropping_value = false;
        table_seen = table_seen || (in_table && parsed.kind == LineKind::kTableHeader);
        // Only one-part keys can match; "a.b = 1" stays as it is even when a part names a key.
        if (in_table && parsed.kind == LineKind::kKeyValue && parsed.key.size() == 1) {
          for (size_t i = 0; i < keys.size(); ++i) {
            if (parsed.key[0] != keys[i].key) continue;
            found[i] = true;
            dropping_value = true;
            // The written key keeps its quotes and case, the value comes from the setting, and the
            // old value with any trailing comment goes; a key assigned twice in the table has both
            // lines replaced.
            append(fmt::format("{} = {}", parsed.key_text, keys[i].value), true);
            return;
          }
        }
        append(line.text, in_table);
      },
      [&](const Line& line, bool in_table) {
        // Continuation lines of a replaced value are skipped; those of other values are copied.
        if (!dropping_value) append(line.text, in_table);
      });

  std::string missing;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Missing keys are written with the setting's key name, one line each, in the order of `keys`.
    if (!found[i]) missing += fmt::format("{} = {}\n", keys[i].key, keys[i].value);
  }
  if (table_seen) {
    // New keys land before the blank lines that separate the table from the next one; when the
    // table appears more than once, insert_at comes from its last appearance.
    out.insert(insert_at, missing);
  } else {
    // last_line_blank starts true, so an empty file gets no leading empty line; the header uses
    // `table` as given.
    if (!last_line_blank) out += '\n';
    out += fmt::format("[{}]\n", table);
    out += missing;
  }
  return out;
}

std::string quote_basic_string(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// The value as TOML reads it after a key, or nothing when it does not parse.
std::optional<toml::table> parse_value(std::string_view value) {
  // The value is placed after a throwaway key v so the document parser reads it like any key line,
  // a trailing comment included.
  auto table = config::parse_toml_document("v =" + std::string(value));
  if (!table) return std::nullopt;
  return std::move(*table);
}

}  // namespace

std::optional<bool> read_bool_value(std::string_view value) {
  const auto table = parse_value(value);
  if (!table) return std::nullopt;
  const toml::node* node = table->get("v");
  if (node == nullptr) return std::nullopt;
  if (const auto* b = node->as_boolean()) return b->get();
  // A number is true unless it is zero: 2 or -0.5 give true, 0 or 0.0 false.
  if (const auto* i = node->as_integer()) return i->get() != 0;
  if (const auto* f = node->as_floating_point()) return f->get() != 0.0;
  // Strings are compared lower-cased, so "Yes" and "ON" give true; any other string or value type
  // gives nothing.
  if (const auto* s = node->as_string()) {
    std::string word = s->get();
    word = ascii_lower(word);
    if (word == "true" || word == "1" || word == "on" || word == "yes") return true;
    if (word == "false" || word == "0" || word == "off" || word == "no") return false;
  }
  return std::nullopt;
}

std::optional<std::string> read_string_value(std::string_view value) {
  const auto table = parse_value(value);
  if (!table) return std::nullopt;
  // get_as finds no string in values such as 1 or true, so those give nothing too.
  if (const auto* s = table->get_as<std::string>("v")) return s->get();
  return std::nullopt;
}

std::optional<std::string> toml_parse_error(std::string_view text) {
  auto document = config::parse_toml_document(text);
  if (document) return std::nullopt;
  return std::move(document.error().message);
}

Status check_still_parses(const std::filesystem::path& path, std::string_view old_text,
                          std::string_view new_text) {
  // Wraps the reader's message as the cause under a message naming the path.
  const auto refused = [&](std::string message) {
    return fail(Error(std::move(message)).context("Impossible d'ecrire " + path.string()));
  };
  if (auto old_document = config::parse_toml_document(old_text); !old_document) {
    // A file the reader will not look into for its depth is not rewritten either: the tool
    // could not tell what the rewrite does to it.
    if (old_document.error().too_deep) return refused(std::move(old_document.error().message));
    // Any other failure of the old text lets the write go ahead without looking at the new text.
    return {};
  }
  // A valid old text must stay valid; the new text's parse error becomes the cause.
  if (auto message = toml_parse_error(new_text)) return refused(std::move(*message));
  return {};
}

}  // namespace zentrik::config_text
