// TOML configuration files, read into the configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The TOML 1.0 document `text` as a table; every value's origin is `origin`. Dates and times
// become text in their TOML written form. Fails with the parser's message, which gives the line
// and column ("TOML parse error at line 3, column 7: ..."); the caller adds where the text came
// from. Documents nested deeper than kMaxNesting tables and lists are refused.
Result<ConfigValue> parse_toml_config(std::string_view text, const std::string& origin);

}  // namespace zentrik::config
