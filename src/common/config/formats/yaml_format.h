// YAML configuration files, read into the configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The single YAML document of `text`; every value's origin is `origin`. Plain scalars are
// resolved by the YAML core schema (null, booleans, decimal/0o/0x integers, floats with
// .inf/.nan, else text; an integer beyond 64 bits stays text); quoted and !!str scalars are text.
// Mapping entries whose key is not a scalar are left out. An empty stream gives null. Fails with
// the parser's message ("YAML parse error at line 2, column 5: ..."), also for a stream of more
// than one document, nesting deeper than kMaxNesting, or aliases that expand beyond
// kYamlAliasBudget values more than the text has bytes.
Result<ConfigValue> parse_yaml_config(std::string_view text, const std::string& origin);

// Resolution of one plain scalar by the core schema (exposed for tests).
ConfigValue resolve_yaml_plain_scalar(const std::string& text, const std::string& origin);

// How many values a YAML document may expand to once aliases are followed, beyond its size in
// bytes.
inline constexpr size_t kYamlAliasBudget = 100'000;

}  // namespace zentrik::config
