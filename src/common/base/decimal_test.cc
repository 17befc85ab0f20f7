/*
 * Runs parse_decimal_double over a table of accepted forms, out-of-range exponents and rejected
 * texts, then checks the sign of a negative underflow.
 */
#include "common/base/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace zentrik {
namespace {

TEST(ParseDecimalDouble, ReadsDecimalNumbersAndOnlyThem) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"1.5", 1.5},
      {"-2e3", -2000.0},
      {".5", 0.5},
      {"1.", 1.0},
      {"2.5E-1", 0.25},
      {"0.1", 0.1},
      {"1e999", inf},
      {"-1e999", -inf},
      {"1e-999", 0.0},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"-inf", std::nullopt},
      {"1.5x", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {" 1", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal_double(c.text), c.want);
  }
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is checked separately: "-1e-999" must give
  // negative zero.
  EXPECT_TRUE(std::signbit(*parse_decimal_double("-1e-999")));
}

}  // namespace
}  // namespace zentrik
