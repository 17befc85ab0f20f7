// config.toml handled as text: its lines, the tables and keys they hold as the TOML loader reads
// them, and the line rewrite shared by the setup and the Active Response switches.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/error.h"

namespace zentrik::config_text {

// One line of the file, without its line feed and the carriage return just before it.
struct Line {
  std::string_view text;
  // The line lies inside a multi-line string or array that an earlier line opened (and a later
  // line closes): it is part of that value, never a header or a key of its own.
  bool continued = false;
};

// The lines of `content`: cut at each line feed, a carriage return just before it dropped; a last
// line without a line feed counts; empty content has no lines. A multi-line value left open at
// the end of the file marks nothing as continued, so a broken file is handled line by line.
std::vector<Line> split_lines(std::string_view content);

// What a line is to TOML, looked at without its surrounding white space.
enum class LineKind {
  kBlank,
  kComment,
  kTableHeader,  // "[a.b]", blanks inside the brackets and a trailing comment allowed
  kOtherHeader,  // "[[a.b]]" array headers, and any other line that begins with "["
  kKeyValue,     // key = value
  kOther,        // anything else (not TOML)
};

// A classified line. `table` is the header's dotted path and `key` the line's dotted key, both
// with every part unquoted and lower-cased (the loader matches names without regard to case), as
// "collecte_threats.response". `value` is the text after the "=", untrimmed.
struct LineInfo {
  LineKind kind = LineKind::kOther;
  std::string table;
  std::string key;
  std::string_view value;
};

// Classifies one line that is not a continuation line.
LineInfo classify_line(std::string_view line);

// A key of a table and what its value is, as written in the file.
struct Entry {
  std::string key;         // lower-cased, as in LineInfo
  std::string_view value;  // the text after "=" on the key's line
};

// The key lines of every `[table]` of `content` (dotted path, lower case), in file order.
std::vector<Entry> table_entries(std::string_view content, std::string_view table);

// A key to set in a table, and its new value as TOML text.
struct KeySetting {
  std::string key;    // a plain lower-case key name, as "api_key"
  std::string value;  // as "true" or "\"text\""
};

// `content` with the keys of `[table]` set: each line of that table assigning one of the keys
// (with the continuation lines of its value) is replaced by "{key} = {value}", the key spelt as
// that line spelt it (so keys differing only in letter case stay distinct); a key the table lacks
// gets its line after the table's last non-empty line; a file without the table gets an empty
// line (unless it already ends with one) and the table with every key's line appended. Every
// other line is kept byte for byte. Each output line ends with a line feed.
std::string rewrite_table(std::string_view content, std::string_view table,
                          std::span<const KeySetting> keys);

// The text after a key's "=" (a comment after the value allowed) read as a TOML value and
// converted as the configuration loader converts booleans: a boolean; a number, true unless zero;
// the text "true", "1", "on", "yes" or "false", "0", "off", "no" in any letter case. Nothing for
// anything else.
std::optional<bool> read_bool_value(std::string_view value);

// The text after a key's "=" read as a TOML string (basic or literal, escapes decoded); nothing
// when it is not a string.
std::optional<std::string> read_string_value(std::string_view value);

// `value` as a TOML basic string with its double quotes: backslash, double quote and control
// characters escaped (\b \t \n \f \r, others as \uXXXX); every other byte is kept as it is.
std::string quote_basic_string(std::string_view value);

// Fails with "Impossible d'ecrire {path}" over the reader's message when `old_text` parsed as
// TOML and `new_text` does not, or when `old_text` nests deeper than the reader accepts; succeeds
// otherwise (also when neither parses).
Status check_still_parses(const std::filesystem::path& path, std::string_view old_text,
                          std::string_view new_text);

// The TOML reader's message for `text` ("TOML parse error at line 2, column 5: ..."), or nothing
// when it parses.
std::optional<std::string> toml_parse_error(std::string_view text);

}  // namespace zentrik::config_text
