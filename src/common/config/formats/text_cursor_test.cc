#include "common/config/formats/text_cursor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

#include "common/config/formats/unicode_identifiers.h"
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
    const std::optional<ConfigValue::Data> value = integer_value(c.digits, c.base, c.negative);
    EXPECT_EQ(value ? testing::render(ConfigValue{*value, ""}) : "none", c.expected)
        << c.digits << " base " << c.base;
  }
}

TEST(DecimalValue, ReadsDecimalLiteralsWhateverTheLocale) {
  // A locale with a decimal comma, when the machine has one, must not change the reading.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) break;
  }
  EXPECT_EQ(decimal_value("1.5"), 1.5);
  EXPECT_EQ(decimal_value("-.25"), -0.25);
  EXPECT_EQ(decimal_value("2.e3"), 2000.0);
  EXPECT_EQ(decimal_value("1e-400"), 0.0);
  EXPECT_EQ(decimal_value("1e999"), std::nullopt);
  EXPECT_EQ(decimal_value("-1e999"), std::nullopt);
  EXPECT_EQ(decimal_value("1.5x"), std::nullopt);
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(UnicodeIdentifiers, FollowTheGeneralCategories) {
  struct Case {
    char32_t c;
    bool start;
    bool part;
  };
  const Case cases[] = {
      {U'a', true, true},
      {U'Z', true, true},
      {U'$', true, true},
      {U'_', true, true},
      {U'7', false, true},
      {U'-', false, false},
      {U' ', false, false},
      {U'\u00E9', true, true},   // Ll
      {U'\u01C5', true, true},   // Lt
      {U'\u02B0', true, true},   // Lm
      {U'\u4E2D', true, true},   // Lo
      {U'\u2160', true, true},   // Nl
      {U'\u0301', false, true},  // Mn
      {U'\u0903', false, true},  // Mc
      {U'\u0661', false, true},  // Nd
      {U'\u203F', false, true},  // Pc
      {U'\u200C', false, true},
      {U'\u200D', false, true},
      {U'\u00A0', false, false},
      {U'\u2028', false, false},
      {U'\U0001F600', false, false},  // So
      {U'\U00020000', true, true},    // Lo, outside the BMP
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_identifier_start(c.c), c.start) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_identifier_part(c.c), c.part) << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace zentrik::config
