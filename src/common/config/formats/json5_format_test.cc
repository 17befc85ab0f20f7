/*
 * Tests parse_json5_config against tables of accepted and rejected texts, a nesting-limit check
 * and the json5-tests corpus on disk. Accepted texts are compared through render from
 * format_test_util: in the expected strings, unsigned integers end in u and doubles in f, and
 * every node must carry the given origin. Rejected texts must give an exact message, while corpus
 * failures need only match kMessageShape.
 */
#include "common/config/formats/json5_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/base/file_io.h"
#include "common/config/formats/text_cursor.h"
#include "format_test_util.h"

namespace zentrik::config {
namespace {

using testing::all_origins_are;
using testing::render;

// Every error names a fixed kind and a place, never text of the document.
const std::regex kMessageShape(R"(^[a-zA-Z0-9 `,:\]})-]+ at line \d+ column \d+$)");

struct AcceptCase {
  std::string text;
  std::string tree;
};

TEST(Json5Config, AcceptsTheJson5Grammar) {
  // Output keys come out sorted rather than in input order, as the reserved-word case shows.
  // "1e-400" shows that underflow to 0 is accepted while overflow is an error, and -0 stays an
  // integer rendered 0.
  const AcceptCase cases[] = {
      // Objects: unquoted, quoted and escaped keys, trailing commas, reserved words.
      {"{a: 1, 'b': 2, \"c\": 3,}", R"({"a":1,"b":2,"c":3})"},
      {"{$_x1: 1, _: 2, \\u0061b: 3, a\\u0062c: 4}", R"({"$_x1":1,"_":2,"ab":3,"abc":4})"},
      {"{\xC3\xBCn\xC3\xAF: 1, \xCE\xB1\xCC\x81: 2, a\xE2\x80\x8D\x62: 3}",
       "{\"a\xE2\x80\x8D\x62\":3,\"\xC3\xBCn\xC3\xAF\":1,\"\xCE\xB1\xCC\x81\":2}"},
      {"{while: 1, null: 2, true: 3, Infinity: 4}",
       R"({"Infinity":4,"null":2,"true":3,"while":1})"},
      {"{a: 1, a: 2}", R"({"a":2})"},
      {"{}", "{}"},
      // Arrays.
      {"[1, [2, [3]], {}, ]", "[1,[2,[3]],{}]"},
      {"[]", "[]"},
      // Strings and every escape.
      {R"('it\'s "q"')", R"("it's \"q\"")"},
      {R"("\b\f\n\r\t\v\0 \\ \/ \' \"")", "\"\\b\\f\\n\\r\\t\\u000b\\u0000 \\\\ / ' \\\"\""},
      {R"("\x41\u00e9\ud83d\ude00")", "\"A\xC3\xA9\xF0\x9F\x98\x80\""},
      {R"("\a\c\q")", R"("acq")"},
      {"'line\\\ncont\\\r\nin\\\rued\\\xE2\x80\xA8!'", R"("linecontinued!")"},
      {"\"ls\xE2\x80\xA8ps\xE2\x80\xA9\"", "\"ls\xE2\x80\xA8ps\xE2\x80\xA9\""},
      {"\"tab\there\"", R"("tab\there")"},
      // Numbers.
      {"[0x1F, 0XaB, -0x10, +0x0]", "[31,171,-16,0]"},
      {"[.5, 5., -.5, +1.5, 1e3, 1E-2, 2.e1, 0.0]", "[0.5f,5f,-0.5f,1.5f,1000f,0.01f,20f,0f]"},
      {"[Infinity, -Infinity, +Infinity, NaN, -NaN]", "[inff,-inff,inff,nanf,nanf]"},
      {"[0, -0, +7, 9223372036854775807, 9223372036854775808]",
       "[0,0,7,9223372036854775807,9223372036854775808u]"},
      {"[-9223372036854775808, 18446744073709551615, 0xFFFFFFFFFFFFFFFF]",
       "[-9223372036854775808,18446744073709551615u,18446744073709551615u]"},
      {"1e-400", "0f"},
      // Scalars at the top.
      {"null", "null"},
      {"true", "true"},
      {" 'x' ", R"("x")"},
      // White space and comments.
      {"/* a */ {a: /* b */ 1, // c\n b: 2} // d", R"({"a":1,"b":2})"},
      {"\xEF\xBB\xBF{\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9\xE3\x80\x80\xE1\x9A\x80\v\f}", "{}"},
      {"{a:1}\r\n// last line without break", R"({"a":1})"},
      {"/**/[/***/1/* * / */]", "[1]"},
  };
  // ASSERT stops at the first text that fails to parse, since there is no tree to render; a
  // mismatched rendering only records a failure and the loop goes on.
  for (const AcceptCase& c : cases) {
    const Result<ConfigValue> tree = parse_json5_config(c.text, "config.json5");
    ASSERT_TRUE(tree.has_value()) << c.text << ": " << tree.error().message();
    EXPECT_EQ(render(*tree), c.tree) << c.text;
    EXPECT_TRUE(all_origins_are(*tree, "config.json5")) << c.text;
  }
}

// message is the exact error text: a kind, then a 1-based line and column.
struct RejectCase {
  std::string text;
  std::string message;
};

TEST(Json5Config, RejectsWithKindLineAndColumn) {
  // Columns count from 1 and point at the start of the offending token, or at the quote or
  // backslash for string errors. An error at end of input names the column just past the last
  // character, as "{a: 1" at 6.
  const RejectCase cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {"  // only a comment", "unexpected end of input at line 1 column 20"},
      {"[1,,2]", "expected value at line 1 column 4"},
      {"[,]", "expected value at line 1 column 2"},
      {"{,}", "expected object key at line 1 column 2"},
      {"{a 1}", "expected `:` at line 1 column 4"},
      {"{a:1 b:2}", "expected `,` or `}` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{a: 1", "unexpected end of input at line 1 column 6"},
      {"{1a: 2}", "expected object key at line 1 column 2"},
      {"{a-b: 1}", "expected `:` at line 1 column 3"},
      {"{\\u0031: 1}", "invalid character in key at line 1 column 2"},
      {"{a\\x62: 1}", "invalid escape in key at line 1 column 3"},
      {"{\\u00g1: 1}", "invalid unicode escape at line 1 column 2"},
      {"01", "invalid number at line 1 column 1"},
      {"-012", "invalid number at line 1 column 1"},
      {"0x", "invalid number at line 1 column 1"},
      {"1e", "invalid number at line 1 column 1"},
      {"1e+", "invalid number at line 1 column 1"},
      {"1a", "invalid number at line 1 column 1"},
      {"0x1g", "invalid number at line 1 column 1"},
      {"+-1", "invalid number at line 1 column 1"},
      {".", "invalid number at line 1 column 1"},
      {"Infinityx", "expected value at line 1 column 1"},
      {"+Infinityx", "invalid number at line 1 column 1"},
      {"{\xD9\xA1x: 1}", "expected object key at line 1 column 2"},
      {"[nul]", "expected value at line 1 column 2"},
      {"truex", "expected value at line 1 column 1"},
      {"undefined", "expected value at line 1 column 1"},
      {"1e999", "number out of range at line 1 column 1"},
      {"18446744073709551616", "number out of range at line 1 column 1"},
      {"-9223372036854775809", "number out of range at line 1 column 1"},
      {"0x10000000000000000", "number out of range at line 1 column 1"},
      {"\"abc", "unterminated string at line 1 column 1"},
      {"\"abc\\", "unterminated string at line 1 column 5"},
      {"'a\nb'", "unescaped line break in string at line 1 column 3"},
      {"'a\rb'", "unescaped line break in string at line 1 column 3"},
      {R"("\1")", "invalid escape at line 1 column 2"},
      {R"("\01")", "invalid escape at line 1 column 2"},
      {R"("\x4")", "invalid escape at line 1 column 2"},
      {R"("\u12")", "invalid unicode escape at line 1 column 2"},
      {R"("\ud800")", "unpaired surrogate in unicode escape at line 1 column 2"},
      {R"("\ud800\u0041")", "unpaired surrogate in unicode escape at line 1 column 2"},
      {R"("\udc00")", "unpaired surrogate in unicode escape at line 1 column 2"},
      {"{} /* never closed", "unterminated comment at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n}", "trailing characters at line 2 column 1"},
      {"/ {}", "expected value at line 1 column 1"},
      {"\"\xFF\"", "invalid UTF-8 at line 1 column 2"},
  };
  // Only the message is checked, so these cases fix both the kind text and the computed line and
  // column.
  for (const RejectCase& c : cases) {
    const Result<ConfigValue> tree = parse_json5_config(c.text, "config.json5");
    ASSERT_FALSE(tree.has_value()) << c.text;
    EXPECT_EQ(tree.error().message(), c.message) << c.text;
  }
}

TEST(Json5Config, LimitsNesting) {
  const std::string deepest = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  // kMaxNesting opening brackets followed by as many closing ones is the deepest accepted
  // document.
  EXPECT_TRUE(parse_json5_config(deepest, "x").has_value());
  // Depth passes the limit at the 129th '[', so with a limit of 128 the error is at column 129 and
  // the rest of the brackets are never read.
  EXPECT_EQ(parse_json5_config(std::string(100000, '['), "x").error().message(),
            "nesting too deep at line 1 column 129");
  std::string objects;
  // Each "{a:" is three characters, so the 129th object starts at column 3 × 128 + 1 = 385.
  for (int i = 0; i < 1000; ++i) objects += "{a:";
  EXPECT_EQ(parse_json5_config(objects, "x").error().message(),
            "nesting too deep at line 1 column 385");
}

// The json5-tests corpus: the extension says what is expected (.json and .json5 valid, .js and
// .txt invalid).
TEST(Json5Config, Json5TestsCorpus) {
  const std::filesystem::path dir = std::filesystem::path(ZENTRIK_CORPORA_DIR) / "json5-tests";
  size_t seen = 0;
  // Files with other extensions are skipped and not counted in seen.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string extension = entry.path().extension().string();
    const bool valid = extension == ".json" || extension == ".json5";
    if (!valid && extension != ".js" && extension != ".txt") continue;
    const Result<std::string> text = read_file(entry.path());
    ASSERT_TRUE(text.has_value()) << entry.path();
    const Result<ConfigValue> tree = parse_json5_config(*text, "corpus");
    ++seen;
    const std::string name = entry.path().lexically_relative(dir).string();
    // Valid files only need to parse; their trees are not compared with anything.
    if (valid) {
      EXPECT_TRUE(tree.has_value()) << name << ": " << tree.error().message();
    } else {
      // ASSERT_FALSE stops the test before error() is read on a result that holds a value.
      ASSERT_FALSE(tree.has_value()) << name;
      EXPECT_TRUE(std::regex_match(tree.error().message(), kMessageShape))
          << name << ": " << tree.error().message();
    }
  }
  // Guards against a corpus directory that holds few or none of the expected files, where the loop
  // would otherwise check nothing.
  EXPECT_GT(seen, 100u);
}

}  // namespace
}  // namespace zentrik::config
