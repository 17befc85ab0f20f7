// RON (Rusty Object Notation) configuration files, read into the configuration tree.
#pragma once

#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The RON document `text` (one value after optional `#![enable(...)]` attribute lines, which are
// accepted and ignored) as a configuration tree; every value's origin is `origin`.
// - Structs, named or not (`Name(a: 1)`, `(a: 1)`, `Name()`), become tables keyed by field name;
//   maps (`{"k": v}`) become tables whose keys are the key text for strings and chars, otherwise
//   the key as written (`{1: x}` gives key "1"). A repeated field or key is an error.
// - Lists and tuples (`[a, b]`, `(a, b)`, `Name(a, b)`) become lists.
// - Strings (escapes, raw `r#"..."#`) and chars become text; `true`/`false` booleans.
// - Integers (decimal, 0x, 0o, 0b, `_` separators, sign) become int64_t, or uint64_t above the
//   signed range; beyond 64 bits is an error. Floats (`1.5`, `1e3`, `inf`, `NaN`) become doubles;
//   a finite literal too large for a double is an error.
// - `None` and the unit `()` become null, `Some(x)` becomes x, and a bare identifier (a unit
//   struct or enum variant such as `Info`) becomes its name as text.
// Line comments and nested block comments are skipped; trailing commas are allowed. Fails with
// "<kind> at line L column C" (text of the document is never quoted), also for ill-formed UTF-8
// and nesting deeper than kMaxNesting.
Result<ConfigValue> parse_ron_config(std::string_view text, const std::string& origin);

}  // namespace zentrik::config
