// JSON configuration files, read into the configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The JSON document `text` as a configuration tree, read by the strict JSON reader (repeated keys,
// ill-formed UTF-8, trailing text and integers beyond 64 bits are errors); every value's origin
// is `origin`. Objects become tables, arrays lists, integers int64_t (uint64_t above the signed
// range), other numbers doubles, null null. Fails with the reader's message ("duplicate key at
// line 3 column 5"); the caller adds where the text came from.
Result<ConfigValue> parse_json_config(std::string_view text, const std::string& origin);

}  // namespace zentrik::config
