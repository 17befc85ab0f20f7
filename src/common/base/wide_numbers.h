// JSON numbers that 64-bit readers cannot hold, found and masked.
#pragma once

#include <string>

namespace zentrik {

// Replaces, in the JSON text `text`, every number that a reader of 64-bit integers and doubles
// cannot represent (an integer below -2^63 or above 2^64-1 written without fraction or exponent,
// or a number beyond the range of a double) by "0.0" and spaces, of the same length: the text
// stays JSON exactly when it was, and such a number now reads as a floating-point zero, which no
// reader of a count or an identifier takes. Strings are left alone. Returns whether anything was
// replaced. On a text that is not JSON, it changes numbers only where a number would be read.
bool mask_wide_numbers(std::string& text);

}  // namespace zentrik
