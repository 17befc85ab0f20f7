// The EDR__ environment variables as a configuration layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/config_value.h"

namespace zentrik::config {

// The origin of every value taken from the environment, as error messages name it.
inline constexpr std::string_view kEnvironmentOrigin = "the environment";

// The dotted key path that the variable `name` sets: the name lower-cased (ASCII letters), which
// must start with "edr__"; the rest split at every "__". None for other variables and for names
// that would give an empty part ("EDR__", "EDR__A____B") or more than kMaxNesting parts.
std::optional<std::vector<std::string>> environment_key(std::string_view name);

// A tree of the variables of `environment` ("NAME=value" entries, like environ) that carry the
// EDR__ prefix, each value as text (an empty value is a value). Entries without "=", and entries
// whose name or value is not valid UTF-8, are skipped. A later entry wins over an earlier one
// for the same key.
ConfigValue environment_layer(const std::vector<std::string>& environment);

}  // namespace zentrik::config
