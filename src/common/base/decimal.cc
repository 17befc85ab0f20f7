#include "common/base/decimal.h"

#include <fast_float/fast_float.h>

#include <system_error>

namespace zentrik {

// fast_float rather than std::from_chars: the libc++ that macOS ships has no from_chars for
// double. Older fast_float releases report an out-of-range number as success, newer ones as
// result_out_of_range; both store the infinity or zero that the number rounds to.
std::optional<double> parse_decimal_double(std::string_view text) {
  // fast_float also reads "inf" and "nan", which are not decimal numbers.
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || (digits.front() != '.' && (digits.front() < '0' || digits.front() > '9'))) {
    return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = fast_float::from_chars(text.data(), end, value);
  if (result.ptr != end) return std::nullopt;
  if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) return std::nullopt;
  return value;
}

}  // namespace zentrik
