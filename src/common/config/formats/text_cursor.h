// Pieces shared by the hand-written configuration parsers (JSON5, RON): a reading position that
// words errors the same way as the JSON reader, UTF-8 helpers and number conversion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/base/nesting.h"
#include "common/base/utf8.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c);

// The integer written with `digits` (at least one digit of `base`, no sign or separator), negated
// when `negative`: int64_t when it fits, uint64_t above the signed range, none beyond 64 bits.
std::optional<ConfigValue::Data> integer_value(std::string_view digits, int base, bool negative);

// The double of a decimal literal (optional "-", digits with an optional "." and exponent),
// independent of the process locale; none when it is too large for a double. Values too small
// become zero or a subnormal, as usual.
std::optional<double> decimal_value(const std::string& literal);

// A reading position over a configuration text known to be valid UTF-8. Errors have the shape
// "<kind> at line L column C" and never quote the text.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  size_t offset() const { return pos_; }
  void seek(size_t offset) { pos_ = offset; }
  std::string_view text() const { return text_; }

  // The byte `ahead` bytes on, or '\0' past the end.
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  void advance(size_t bytes = 1) { pos_ = std::min(pos_ + bytes, text_.size()); }

  // Consumes `word` when the text continues with it.
  bool consume(std::string_view word);

  // The code point at the cursor and its length in bytes (0 at the end).
  char32_t peek_code_point(size_t* length) const;

  Error error(std::string_view kind) const { return error_at(kind, pos_); }
  Error error_at(std::string_view kind, size_t offset) const;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace zentrik::config
