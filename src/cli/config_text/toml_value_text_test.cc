/*
 * Checks quote_basic_string output and its round trip, and how booleans and strings are read from
 * value text.
 */
#include "cli/config_text/toml_value_text.h"

#include <gtest/gtest.h>

namespace zentrik::config_text {
namespace {

TEST(TomlValueTextQuote, EscapesWhatABasicStringCannotHold) {
  struct Case {
    std::string_view value;
    std::string_view quoted;
  };
  // Named escapes are used where they exist, and other control bytes are escaped in upper-case
  // hex. Multibyte characters, apostrophes and "#" pass through unchanged.
  const Case cases[] = {
      {"", R"("")"},
      {"https://h.example/api/edr", R"("https://h.example/api/edr")"},
      {"C:\\dir\\", R"("C:\\dir\\")"},
      {"a\"b", R"("a\"b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001F\u007F")"},
      {"é€😀 ' #", "\"é€😀 ' #\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_basic_string(c.value), c.quoted) << c.value;
}

TEST(TomlValueTextQuote, EveryQuotedValueParsesBackToItself) {
  std::string all_bytes;
  for (int c = 0; c < 0x80; ++c) all_bytes += static_cast<char>(c);
  // Every ASCII byte, runs of backslashes and quotes, a triple quote and a literal backslash-u
  // sequence must all survive quoting and reading back.
  const std::string values[] = {all_bytes, "\\\\\"\"", "\"\"\"", "x\\u0041", "é€😀"};
  for (const auto& value : values) {
    // The leading blank stands for the one that follows the "=" in a file.
    EXPECT_EQ(read_string_value(" " + quote_basic_string(value)), value);
  }
}

TEST(TomlValueTextRead, ReadsBooleansAsTheLoaderConvertsThem) {
  struct Case {
    std::string_view value;
    std::optional<bool> result;
  };
  // A trailing comment is ignored even when it names the opposite value. Text that is not one
  // whole value gives nothing.
  const Case cases[] = {
      {" true", true},
      {" false", false},
      {"true", true},
      {" false # true when needed", false},
      {" true # false", true},
      {" \"TRUE\"", true},
      {" 'yes'", true},
      {" \"off\"", false},
      {" 1", true},
      {" 0", false},
      {" 0.0", false},
      {" \"maybe\"", std::nullopt},
      {" tru", std::nullopt},
      {"", std::nullopt},
      {" true false", std::nullopt},
      {" [true]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_bool_value(c.value), c.result) << c.value;
}

TEST(TomlValueTextRead, ReadsStringsBasicOrLiteral) {
  struct Case {
    std::string_view value;
    std::optional<std::string> result;
  };
  // Escapes are decoded in basic strings but not in literal ones. An unclosed string, a bare word
  // or a number gives nothing.
  const Case cases[] = {
      {" \"high\"", "high"}, {" 'high'", "high"},       {" \"hi\\u0067h\" # low", "high"},
      {" 'a\\b'", "a\\b"},   {" \"high", std::nullopt}, {" high", std::nullopt},
      {" 3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_string_value(c.value), c.result) << c.value;
}

}  // namespace
}  // namespace zentrik::config_text
