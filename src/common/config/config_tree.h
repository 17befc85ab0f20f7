// Operations on the configuration tree shared by every layer: key folding, dotted paths, merging
// and the wording of values in error messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/base/nesting.h"
#include "common/base/utf8.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// An empty table with the given origin.
ConfigValue make_table(std::string origin = {});

// Stores `value` at `path` below `root`, creating tables on the way. A non-table met on the way
// is replaced by a table, so a later setting wins over an earlier one. `root` becomes a table if
// it is not one. An empty path replaces nothing and does nothing.
void set_path(ConfigValue& root, const std::vector<std::string>& path, ConfigValue value);

// `value` with the keys of its tables lower-cased at every depth (also inside lists). Keys that
// fold to the same name are merged as layers, in the table's key order.
ConfigValue fold_keys(ConfigValue value);

// Lays `layer` over `base`: two tables merge key by key at every depth, anything else in `layer`
// replaces the base value whole. Keys of `layer` are folded to lower case on the way.
void merge_layer(ConfigValue& base, ConfigValue layer);

// The value as an error message words what was found: `string "text"`, "64-bit integer `-5`",
// "floating point `1.5`", "boolean `true`", "map", "sequence" or "unit value".
std::string describe_found(const ConfigValue& value);

// The usual written form of a floating-point number: shortest text that reads back the same
// ("1.5", "1", "1e+30", "inf", "-inf", "NaN").
std::string format_float(double value);

}  // namespace zentrik::config
