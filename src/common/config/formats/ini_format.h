// INI configuration files, read into the configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The INI document `text` as a table; every value's origin is `origin`.
// - "[section]" opens a table; a dotted name ("[collecte_threats.response]") opens the nested
//   table, as in TOML. Keys before any section sit at the root.
// - "key = value" or "key: value" sets text: key and value are trimmed, and one pair of matching
//   double or single quotes around the whole value is removed. Nothing else is interpreted:
//   values are always text, and ";" or "#" inside a value belong to it (URLs and keys hold them).
// - Lines whose first non-blank character is ";" or "#" are comments; blank lines are skipped.
// - A later key or section wins over an earlier one with the same name.
// Fails ("INI parse error at line 4: ...") on a line that is neither of these, an unclosed or
// empty section name, a section name of more than kMaxNesting parts, or an empty key.
Result<ConfigValue> parse_ini_config(std::string_view text, const std::string& origin);

}  // namespace zentrik::config
