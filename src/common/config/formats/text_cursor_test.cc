/*
 * Tests the number conversions of text_cursor directly. integer_value is checked at its type and
 * range boundaries, and decimal_value under a locale with a decimal comma when the machine has
 * one.
 */
#include "common/config/formats/text_cursor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

#include "format_test_util.h"

namespace zentrik::config {
namespace {

TEST(IntegerValue, ChoosesTheKindAndChecksTheRange) {
  struct Case {
    std::string_view digits;
    int base;
    bool negative;
    std::string expected;  // rendered, or "none"
  };
  // Rows at 2^63-1, 2^63 and 2^64 check where int64_t gives way to uint64_t and then to none.
  // Digits invalid for the base and empty input also give none.
  const Case cases[] = {
      {"0", 10, false, "0"},
      {"0", 10, true, "0"},
      {"9223372036854775807", 10, false, "9223372036854775807"},
      {"9223372036854775808", 10, false, "9223372036854775808u"},
      {"9223372036854775808", 10, true, "-9223372036854775808"},
      {"9223372036854775809", 10, true, "none"},
      {"18446744073709551615", 10, false, "18446744073709551615u"},
      {"18446744073709551616", 10, false, "none"},
      {"99999999999999999999999", 10, false, "none"},
      {"ffffffffffffffff", 16, false, "18446744073709551615u"},
      {"10000000000000000", 16, false, "none"},
      {"777", 8, false, "511"},
      {"8", 8, false, "none"},
      {"101", 2, true, "-5"},
      {"", 10, false, "none"},
  };
  for (const Case& c : cases) {
    // Rendered with an empty origin, so the suffix convention of render shows the chosen kind.
    const std::optional<ConfigValue::Data> value = integer_value(c.digits, c.base, c.negative);
    EXPECT_EQ(value ? testing::render(ConfigValue{*value, ""}) : "none", c.expected)
        << c.digits << " base " << c.base;
  }
}

TEST(DecimalValue, ReadsDecimalLiteralsWhateverTheLocale) {
  // A locale with a decimal comma, when the machine has one, must not change the reading.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // The first locale that exists is kept. If none exists the test still runs, in the current
  // locale.
  for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  }
  EXPECT_EQ(decimal_value("1.5"), 1.5);
  EXPECT_EQ(decimal_value("-.25"), -0.25);
  EXPECT_EQ(decimal_value("2.e3"), 2000.0);
  // Underflow gives zero rather than none.
  EXPECT_EQ(decimal_value("1e-400"), 0.0);
  EXPECT_EQ(decimal_value("1e999"), std::nullopt);
  EXPECT_EQ(decimal_value("-1e999"), std::nullopt);
  EXPECT_EQ(decimal_value("1.5x"), std::nullopt);
  // Restores the locale so that later tests are unaffected.
  std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace zentrik::config
