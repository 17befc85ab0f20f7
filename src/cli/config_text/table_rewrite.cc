/*
 * Finds and sets the keys of one table in TOML text line by line. walk_table passes each line from
 * split_lines through parse_line and tracks whether that line falls in the requested table.
 * table_entries and rewrite_table are both visitors over that walk.
 */
#include "cli/config_text/table_rewrite.h"

#include <fmt/format.h>

#include "cli/config_text/toml_lines.h"
#include "common/base/utf8.h"

namespace zentrik::config_text {
namespace {

// Splits on every dot, with no unquoting or lower-casing. The name therefore only matches headers
// when it is given in lower case, as parse_line lowers them. For example, "t.u" gives {"t", "u"},
// and an empty name gives one empty part.
KeyPath split_dotted(std::string_view dotted) {
  KeyPath parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = dotted.find('.', start);
    parts.emplace_back(dotted.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Walks the lines of `content`, calling `visit(line, parsed, in_table)` for each line that is
// not a continuation and `visit_continued(line, in_table)` for the others.
template <class Visit, class VisitContinued>
void walk_table(std::string_view content, const KeyPath& table, Visit visit,
                VisitContinued visit_continued) {
  bool in_table = false;
  for (const Line& line : split_lines(content)) {
    if (line.continued) {
      visit_continued(line, in_table);
      continue;
    }
    ParsedLine parsed = parse_line(line.text);
    if (parsed.kind == LineKind::kTableHeader || parsed.kind == LineKind::kOtherHeader) {
      // Only header lines change in_table. The matching header is itself visited as in the table,
      // and lines before any header never are.
      in_table = parsed.kind == LineKind::kTableHeader && parsed.table == table;
    }
    visit(line, parsed, in_table);
  }
}

}  // namespace

std::vector<Entry> table_entries(std::string_view content, std::string_view table) {
  std::vector<Entry> entries;
  walk_table(
      content, split_dotted(table),
      [&](const Line&, const ParsedLine& parsed, bool in_table) {
        if (in_table && parsed.kind == LineKind::kKeyValue) {
          entries.push_back(Entry{join_key_path(parsed.key), parsed.value});
        }
      },
      [](const Line&, bool) {});
  return entries;
}

std::string rewrite_table(std::string_view content, std::string_view table,
                          std::span<const KeySetting> keys) {
  std::string out;
  out.reserve(content.size() + 256);
  std::vector<bool> found(keys.size(), false);
  bool table_seen = false;
  bool dropping_value = false;  // continuation lines of a replaced value are dropped with it
  bool last_line_blank = true;  // so that an empty file gets no leading empty line
  size_t insert_at = 0;         // after the last non-empty line of the table, in `out`

  auto append = [&](std::string_view text, bool in_table) {
    out += text;
    out += '\n';
    last_line_blank = trim(text).empty();
    // insert_at follows the last non-blank table line. When the table appears twice, the missing
    // keys therefore land in its last occurrence.
    if (in_table && !last_line_blank) insert_at = out.size();
  };

  walk_table(
      content, split_dotted(table),
      [&](const Line& line, const ParsedLine& parsed, bool in_table) {
        dropping_value = false;
        table_seen = table_seen || (in_table && parsed.kind == LineKind::kTableHeader);
        // Only one-part keys can match, so "a.x" or "ab" never replace "a". A second line with the
        // same key in the table is replaced as well.
        if (in_table && parsed.kind == LineKind::kKeyValue && parsed.key.size() == 1) {
          for (size_t i = 0; i < keys.size(); ++i) {
            if (parsed.key[0] != keys[i].key) continue;
            found[i] = true;
            dropping_value = true;
            // The first matching setting wins. A second setting for the same key is never marked
            // found, so it is appended as missing.
            append(fmt::format("{} = {}", parsed.key_text, keys[i].value), true);
            return;
          }
        }
        append(line.text, in_table);
      },
      [&](const Line& line, bool in_table) {
        // Continuation lines after a replaced value are skipped, because the new value fits on one
        // line.
        if (!dropping_value) append(line.text, in_table);
      });

  std::string missing;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!found[i]) missing += fmt::format("{} = {}\n", keys[i].key, keys[i].value);
  }
  if (table_seen) {
    out.insert(insert_at, missing);
  } else {
    // last_line_blank starts true, so an empty file gets the header with no empty line before it.
    if (!last_line_blank) out += '\n';
    out += fmt::format("[{}]\n", table);
    out += missing;
  }
  return out;
}

}  // namespace zentrik::config_text
