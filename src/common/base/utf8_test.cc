#include "common/base/utf8.h"

#include <gtest/gtest.h>

namespace zentrik {
namespace {

TEST(Utf8, Validity) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x80\x94", true},          // em dash
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xFF", false},
      {"\xC3", false},                 // truncated
      {"\xC0\xAF", false},             // overlong
      {"\xE0\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {std::string("a\0b", 3), true},  // NUL is valid text
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

TEST(Utf8, LossyReplacesEachMaximalInvalidPart) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x80"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trim("caf\xC3\xA9 "), "caf\xC3\xA9");
  EXPECT_EQ(trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
  EXPECT_EQ(trim("x\xFF "), "x\xFF");
}

}  // namespace
}  // namespace zentrik
