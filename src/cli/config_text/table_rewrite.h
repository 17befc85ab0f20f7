// The keys of one config.toml table found and set by rewriting the file's lines: the setup's
// sender values and the Active Response switches go through here, so that every line the change
// does not concern stays byte for byte.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrik::config_text {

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

}  // namespace zentrik::config_text
