// The built-in defaults as the lowest layer, and the conversion of the merged tree into the
// typed record.
#pragma once

#include "common/base/error.h"
#include "common/config/app_config.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// A tree holding the 55 built-in defaults at their lower-case dotted keys (no `agent.hostname`,
// no `sender.enforce_command_signature`); their origin is empty.
ConfigValue default_layer();

// The record that `tree` describes. Each declared key found in the tree is converted by its
// type's rules (booleans, unsigned integers, text, lists of text, optional text); declared keys
// missing from the tree keep the record's defaults and undeclared keys are ignored. Fails with
// the first value that does not fit, in key order:
//   "invalid type: {found}, expected {wanted} for key `{dotted.key}` in {origin}"
// (" in {origin}" only for values that have one), or, for a list key given anything but a list,
//   "invalid type: {found}, expected a sequence".
Result<AppConfig> convert_config(const ConfigValue& tree);

}  // namespace zentrik::config
