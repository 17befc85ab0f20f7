// JSON5 configuration files, read into the configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The JSON5 1.0 document `text` (one value, any type) as a configuration tree; every value's
// origin is `origin`. Objects become tables (a repeated key: the last one wins, as in JSON5),
// arrays lists, strings text, true/false booleans, null null. Numbers without fraction or
// exponent (hexadecimal included) become integers: int64_t, or uint64_t above the signed range;
// an integer beyond 64 bits is an error, not a rounded float. Other numbers, Infinity and NaN
// become doubles; a finite literal too large for a double is an error. Fails with "<kind> at
// line L column C" (text of the document is never quoted), also for ill-formed UTF-8, an escape
// naming a lone surrogate and nesting deeper than kMaxNesting.
Result<ConfigValue> parse_json5_config(std::string_view text, const std::string& origin);

}  // namespace zentrik::config
