// One config.toml value as text: what the configuration loader reads from the text after a key's
// "=", and a string written so that the loader reads it back unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zentrik::config_text {

// The text after a key's "=" (a comment after the value allowed) read as a TOML value and
// converted as the configuration loader converts booleans: a boolean; a number, true unless zero;
// the text "true", "1", "on", "yes" or "false", "0", "off", "no" in any letter case. Nothing for
// anything else.
std::optional<bool> read_bool_value(std::string_view value);

// The text after a key's "=" read as a TOML string (basic or literal, escapes decoded); nothing
// when it is not a string.
std::optional<std::string> read_string_value(std::string_view value);

// `value` as a TOML basic string with its double quotes: backslash, double quote and control
// characters escaped (\b \t \n \f \r, others as \uXXXX); every other byte is kept as it is.
std::string quote_basic_string(std::string_view value);

}  // namespace zentrik::config_text
