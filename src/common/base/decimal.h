// Reading decimal floating-point text, the same on every platform and in every locale.
#pragma once

#include <optional>
#include <string_view>

namespace zentrik {

// The double nearest to the decimal number that is the whole of `text`: an optional "-", digits
// with an optional "." and an optional exponent ("1.5", "-2e3", ".5", "1."); no "+", no
// infinity or NaN words, no hexadecimal. Magnitudes beyond the range of a double give infinity,
// those below it zero, with the number's sign. Nothing when `text` is anything else.
std::optional<double> parse_decimal_double(std::string_view text);

}  // namespace zentrik
