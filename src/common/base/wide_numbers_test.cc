/*
 * Checks mask_wide_numbers on both sides of its integer and double bounds, inside and around JSON
 * strings, and on tokens that are not JSON numbers.
 */
#include "common/base/wide_numbers.h"

#include <gtest/gtest.h>

namespace zentrik {
namespace {

TEST(WideNumbers, MasksOnlyNumbersBeyond64BitsOrADouble) {
  // 2^64-1 and -2^63 stay while one step further is masked; 1e-400 stays because it underflows
  // instead of overflowing; the long number with a fraction is a finite double and stays; "x1e400"
  // is masked because the scan skips x and starts a token at 1.
  const struct {
    std::string text;
    std::string masked;
  } cases[] = {
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "0.0                 "},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "0.0                 "},
      {"[99999999999999999999999,1]", "[0.0                    ,1]"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"1e309", "0.0  "},
      {"-1E+400", "0.0    "},
      {"1e-400", "1e-400"},
      {"123456789012345678901234567890.5", "123456789012345678901234567890.5"},
      {R"({"a":"1e400","b\"1e400":1e400})", R"({"a":"1e400","b\"1e400":0.0  })"},
      {R"(["\\",1e400])", R"(["\\",0.0  ])"},
      // What is not a number stays.
      {"01e400", "01e400"},
      {"1e400e1", "1e400e1"},
      {"--1e400", "--1e400"},
      {"x1e400", "x0.0  "},
      {"", ""},
      {"\"unterminated 1e400", "\"unterminated 1e400"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // The return value must be true exactly when the text changed.
    EXPECT_EQ(mask_wide_numbers(text), c.text != c.masked) << c.text;
    EXPECT_EQ(text, c.masked) << c.text;
  }
}

}  // namespace
}  // namespace zentrik
