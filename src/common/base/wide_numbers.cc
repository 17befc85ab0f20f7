#include "common/base/wide_numbers.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "common/base/decimal.h"

namespace zentrik {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `token` (a maximal run of number characters) is a JSON number, RFC 8259:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; `integer` tells whether it has neither fraction
// nor exponent.
bool is_number(std::string_view token, bool* integer) {
  size_t i = 0;
  const size_t n = token.size();
  auto digits = [&] {
    const size_t from = i;
    while (i < n && is_digit(token[i])) ++i;
    return i > from;
  };
  if (i < n && token[i] == '-') ++i;
  if (i == n || !is_digit(token[i])) return false;
  if (token[i] == '0') {
    ++i;
  } else {
    digits();
  }
  *integer = true;
  if (i < n && token[i] == '.') {
    ++i;
    if (!digits()) return false;
    *integer = false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
    *integer = false;
  }
  return i == n;
}

// Whether the JSON integer `token` lies outside -2^63 .. 2^64-1.
bool is_wide_integer(std::string_view token) {
  const bool negative = token.front() == '-';
  const std::string_view digits = negative ? token.substr(1) : token;
  const std::string_view bound = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != bound.size()) return digits.size() > bound.size();
  return digits > bound;
}

bool is_wide(std::string_view token) {
  bool integer = false;
  if (!is_number(token, &integer)) return false;
  if (integer) return is_wide_integer(token);
  return std::isinf(parse_decimal_double(token).value_or(0));
}

bool is_number_char(char c) {
  return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

bool mask_wide_numbers(std::string& text) {
  bool masked = false;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      // Skip the string, its escapes with it.
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && is_number_char(text[end])) ++end;
    const std::string_view token(text.data() + i, end - i);
    // A wide number has at least 5 characters (1e309), room for the mask.
    if (token.size() >= 3 && is_wide(token)) {
      std::memset(text.data() + i, ' ', token.size());
      std::memcpy(text.data() + i, "0.0", 3);
      masked = true;
    }
    i = end;
  }
  return masked;
}

}  // namespace zentrik
