// config.toml read line by line: where each line starts and ends, which lines continue a
// multi-line value, and what a line is to TOML (a header, a key, a comment) with the names it
// holds as the configuration loader reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// A dotted name, one part per element, each unquoted and lower-cased.
using KeyPath = std::vector<std::string>;

// A line classified with its names kept as parts (a quoted part may hold a dot) and its key as
// written, for the rewrites that match names part by part and keep the key's spelling.
struct ParsedLine {
  LineKind kind = LineKind::kOther;
  KeyPath table;
  KeyPath key;
  std::string_view key_text;  // the key as written, without the blanks around it
  std::string_view value;     // the text after the "=", untrimmed
};

// Parses one line that is not a continuation line; classify_line is this with the names joined.
ParsedLine parse_line(std::string_view line);

// The parts joined with dots, as "collecte_threats.response".
std::string join_key_path(const KeyPath& parts);

}  // namespace zentrik::config_text
