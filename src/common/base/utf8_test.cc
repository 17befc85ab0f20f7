/*
 * Checks validity, first-bad-byte offsets, encoding, lossy replacement and trimming on hand-built
 * byte strings, with each case aimed at one rule: overlong forms, surrogates, values past
 * U+10FFFF, cut-short sequences, and white space outside ASCII.
 */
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

TEST(Utf8, FindsTheFirstBadByteAndEncodes) {
  EXPECT_EQ(find_invalid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"), std::string_view::npos);
  // C0 can start no sequence, so the offset reported is that of C0 itself.
  EXPECT_EQ(find_invalid_utf8("ab\xC0\xAF"), 2u);         // overlong
  EXPECT_EQ(find_invalid_utf8("a\xED\xA0\x80"), 1u);      // surrogate
  EXPECT_EQ(find_invalid_utf8("a\xF4\x90\x80\x80"), 1u);  // beyond U+10FFFF
  EXPECT_EQ(find_invalid_utf8("abc\xE2\x82"), 3u);        // cut short

  std::string out;
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, LossyReplacesEachMaximalInvalidPart) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  // The literal is split so that b is not read as one more hex digit of \xFF.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x80"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  // Two replacements: C0 is rejected alone, and then AF, a bare continuation byte, is rejected
  // alone too.
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trim("caf\xC3\xA9 "), "caf\xC3\xA9");
  // U+200B is outside the white-space list, which stops at U+200A.
  EXPECT_EQ(trim("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // zero-width space is not white space
  // The invalid byte ends the backward scan, so only the trailing space is removed.
  EXPECT_EQ(trim("x\xFF "), "x\xFF");
}

}  // namespace
}  // namespace zentrik
