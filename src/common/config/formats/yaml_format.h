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
// than one document, nesting deeper than kMaxNesting, or aliases that make the loaded values
// larger than yaml_expansion_budget of the text's size.
Result<ConfigValue> parse_yaml_config(std::string_view text, const std::string& origin);

// Resolution of one plain scalar by the core schema (exposed for tests).
ConfigValue resolve_yaml_plain_scalar(const std::string& text, const std::string& origin);

// How large the values of a YAML document of `text_size` bytes may be once aliases are followed,
// in bytes: each scalar and key counts its length and each value one more, so that a document
// without aliases stays below twice its size. Four times the size plus 64 KiB leaves room for
// ordinary anchors and keeps the loaded tree within a small multiple of the file.
constexpr size_t yaml_expansion_budget(size_t text_size) { return 4 * text_size + (64 << 10); }

}  // namespace zentrik::config
