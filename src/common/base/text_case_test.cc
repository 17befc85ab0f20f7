#include "common/base/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrik {
namespace {

TEST(TextCase, ConvertsEveryLetterWithASimpleMapping) {
  struct Case {
    std::string text;
    std::string upper;
    std::string lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {"critical", "CRITICAL", "critical"},
      {"élevé", "ÉLEVÉ", "élevé"},
      {"ÉLEVÉ", "ÉLEVÉ", "élevé"},
      {"Straße", "STRAßE", "straße"},  // ß has no one-to-one upper case
      {"σίγμα", "ΣΊΓΜΑ", "σίγμα"},
      {"Ünïcödé ДОМ", "ÜNÏCÖDÉ ДОМ", "ünïcödé дом"},
      {"a1-_ 😀", "A1-_ 😀", "a1-_ 😀"},
      // Bytes that are not UTF-8 stay, and the letters around them still change.
      {"a\xff"
       "b\xc3",
       "A\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},
      {"\xed\xa0\x80z", "\xed\xa0\x80Z", "\xed\xa0\x80z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
  }
}

}  // namespace
}  // namespace zentrik
