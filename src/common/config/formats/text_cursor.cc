/*
 * Implements the shared helpers of the hand-written parsers. Digits are converted to int64_t or
 * uint64_t with overflow checks, and decimal literals are converted through parse_decimal_double.
 * TextCursor matches words at its position, decodes the code point there and formats errors with
 * describe_position.
 */
#include "common/config/formats/text_cursor.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/base/decimal.h"
#include "common/base/json_reader.h"

namespace zentrik::config {

// Returns -1 for anything that is not a hex digit, including '_' and signs, so integer_value
// rejects them.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<ConfigValue::Data> integer_value(std::string_view digits, int base, bool negative) {
  if (digits.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (const char c : digits) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    // magnitude*base+digit fits in 64 bits exactly when magnitude <= (max-digit)/base. For
    // "18446744073709551616", the last step has 1844674407370955161 > 1844674407370955160, so the
    // result is none.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) /
                        static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  constexpr uint64_t kMaxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The magnitude may reach 2^63 when negative, so "-9223372036854775808" is accepted.
    if (magnitude > kMaxSigned + 1) return std::nullopt;
    // -(2^63) has no positive counterpart, so negate in unsigned arithmetic.
    return ConfigValue::Data(static_cast<int64_t>(0 - magnitude));
  }
  // Non-negative values that fit stay int64_t; only larger ones become uint64_t. "-0" also gives
  // int64_t 0.
  if (magnitude <= kMaxSigned) return ConfigValue::Data(static_cast<int64_t>(magnitude));
  return ConfigValue::Data(magnitude);
}

std::optional<double> decimal_value(const std::string& literal) {
  const auto value = parse_decimal_double(literal);
  // An overflow to infinity is refused, as is any text parse_decimal_double does not accept, such
  // as "1.5x".
  if (!value || std::isinf(*value)) return std::nullopt;
  return value;
}

bool TextCursor::consume(std::string_view word) {
  // Compares only the remaining text; the position moves only on a match.
  if (text_.substr(pos_).starts_with(word)) {
    pos_ += word.size();
    return true;
  }
  return false;
}

char32_t TextCursor::peek_code_point(size_t* length) const {
  // At the end the length is 0, which callers can use to stop.
  if (at_end()) {
    *length = 0;
    return 0;
  }
  const char32_t c = decode_utf8(text_, pos_, length);
  if (*length == 0) *length = 1;  // Not reached for validated text; keeps the cursor moving.
  return c;
}

Error TextCursor::error_at(std::string_view kind, size_t offset) const {
  return Error(fmt::format("{} at {}", kind, describe_position(text_, offset)));
}

}  // namespace zentrik::config
