/*
 * Table-driven tests of parse_ron_config, using the origin "config.ron" throughout. Accepted texts
 * are rendered compactly with the test utility render and compared with an expected string, and
 * every node must carry the origin. Rejected texts must fail with an exact "<kind> at line L
 * column C" message. The nesting test probes the kMaxNesting bound with brackets, options and
 * structs. Within each test the cases run in order, and an ASSERT failure ends that whole test at
 * the first bad case.
 */
#include "common/config/formats/ron_format.h"

#include <gtest/gtest.h>

#include "common/config/formats/text_cursor.h"
#include "format_test_util.h"

namespace zentrik::config {
namespace {

using testing::all_origins_are;
using testing::render;

// One accepted input and its expected rendering. In the expected strings, map and struct keys come
// out in sorted order whatever order the text used, unsigned integers carry a "u" suffix and
// doubles an "f" suffix.
struct AcceptCase {
  std::string text;
  std::string tree;
};

TEST(RonConfig, AcceptsRonValues) {
  // These rows show that struct names and r# prefixes are dropped, that "Unit" becomes text and
  // "Unit()" an empty table, that Some unwraps, and that "(1)" is a one-element list. Map keys
  // that are not text keep their written form, so 0x10 stays "0x10". 9223372036854775808 is above
  // the int64 range, so it renders as unsigned.
  const AcceptCase cases[] = {
      // Structs, named or not, and their fields.
      {"Config(name: \"x\", port: 8080, ratio: 0.5, on: true,)",
       R"({"name":"x","on":true,"port":8080,"ratio":0.5f})"},
      {"(sender: (batch_size: 100, verify_tls: false))",
       R"({"sender":{"batch_size":100,"verify_tls":false}})"},
      {"Name (a : 1)", R"({"a":1})"},
      {"(r#type: 1, r#match: 2)", R"({"match":2,"type":1})"},
      {"(a: [], b: {}, c: (), d: Unit(), e: Unit)",
       R"({"a":[],"b":{},"c":null,"d":{},"e":"Unit"})"},
      {"(level: Info, mode: Some(Fast))", R"({"level":"Info","mode":"Fast"})"},
      // Maps: text keys are their text, other keys their written form.
      {R"({"k": 1, 2: "two", 'c': 3, true: 4, Some("s"): 5, (1, 2): 6, 0x10: 7, r"raw": 8})",
       R"x({"(1, 2)":6,"0x10":7,"2":"two","c":3,"k":1,"raw":8,"s":5,"true":4})x"},
      {"{}", "{}"},
      // Lists and tuples.
      {"[1, 2, 3,]", "[1,2,3]"},
      {"(1, \"a\", 'b')", R"([1,"a","b"])"},
      {"Point(1, 2)", "[1,2]"},
      {"(1)", "[1]"},
      {"(Some(1),)", "[1]"},
      // Options and unit.
      {"()", "null"},
      {"None", "null"},
      {"Some(5)", "5"},
      {"Some(Some(None))", "null"},
      {"Some( [1] , )", "[1]"},
      // Strings, raw strings and chars.
      {R"("a\n\t\"\\ \/ \u{1F600} \u00e9 \ud83d\ude00 \x41 \0 \' \b\f\r")",
       "\"a\\n\\t\\\"\\\\ / \xF0\x9F\x98\x80 \xC3\xA9 \xF0\x9F\x98\x80 A \\u0000 ' \\b\\f\\r\""},
      {"\"one \\\n     two\"", R"("one two")"},
      {"\"crlf \\\r\n  too\"", R"("crlf too")"},
      {"\"line\nbreak\"", R"("line\nbreak")"},
      {"\"\\u{1_F600}\"", "\"\xF0\x9F\x98\x80\""},
      {R"(r"a\b")", R"("a\\b")"},
      {R"(r#"he said "hi""#)", R"("he said \"hi\"")"},
      {R"(r##"a"#b"##)", R"("a\"#b")"},
      {R"(r"")", R"("")"},
      {"['c', '\\n', '\\'', '\xC3\xA9', '\"', '\\u{41}']",
       "[\"c\",\"\\n\",\"'\",\"\xC3\xA9\",\"\\\"\",\"A\"]"},
      // Integers.
      {"[0x1F, 0o17, 0b101, 1_000_000, -42, +7, 0x_FF, 007]", "[31,15,5,1000000,-42,7,255,7]"},
      {"[0xFFFF_FFFF_FFFF_FFFF, -0x8000_0000_0000_0000, 9223372036854775808]",
       "[18446744073709551615u,-9223372036854775808,9223372036854775808u]"},
      // Floats.
      {"[1.5, 1e3, -2.5E-3, 1., .5, 1_000.5, 1e1_0, -0.0]",
       "[1.5f,1000f,-0.0025f,1f,0.5f,1000.5f,10000000000f,-0f]"},
      {"[inf, -inf, +inf, NaN, -NaN]", "[inff,-inff,inff,nanf,nanf]"},
      // Booleans and scalars at the top.
      {"true", "true"},
      {"false", "false"},
      {"\"x\"", R"("x")"},
      // Comments, white space and attributes.
      {"// line\n/* block /* nested */ still */ (a: /**/ 1) // end", R"({"a":1})"},
      {"#![enable(implicit_some)]\n#![enable(unwrap_newtypes, unwrap_variant_newtypes,)]\n(a: 1)",
       R"({"a":1})"},
      {"/* c */ # ! [ enable ( implicit_some ) ] (a: 1)", R"({"a":1})"},
      {"\xE2\x80\xA8(a:\t1)\r\n", R"({"a":1})"},
  };
  for (const AcceptCase& c : cases) {
    const Result<ConfigValue> tree = parse_ron_config(c.text, "config.ron");
    // ASSERT rather than EXPECT, because dereferencing a failed Result below would be invalid; the
    // parser's message is printed with the text.
    ASSERT_TRUE(tree.has_value()) << c.text << ": " << tree.error().message();
    EXPECT_EQ(render(*tree), c.tree) << c.text;
    // Checks the origin on every node of the tree, not only the root.
    EXPECT_TRUE(all_origins_are(*tree, "config.ron")) << c.text;
  }
}

// One refused input and the exact message it must produce, position included.
struct RejectCase {
  std::string text;
  std::string message;
};

TEST(RonConfig, RejectsWithKindLineAndColumn) {
  const RejectCase cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {"(a: 1, a: 2)", "duplicate field at line 1 column 8"},
      {"{\"k\": 1,\n \"k\": 2}", "duplicate key at line 2 column 2"},
      {"{1: 1, 1: 2}", "duplicate key at line 1 column 8"},
      {"(a: 1, 2)", "expected field name at line 1 column 8"},
      {"(a: 1,,)", "expected field name at line 1 column 7"},
      {"(1, a: 2)", "expected `,` or `)` at line 1 column 6"},
      {"(a: 1", "unexpected end of input at line 1 column 6"},
      {"(a 1)", "expected `,` or `)` at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,,]", "expected value at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\": 2}", "expected `,` or `}` at line 1 column 9"},
      {"\"abc", "unterminated string at line 1 column 1"},
      {"\"abc\\", "unterminated string at line 1 column 5"},
      {R"("\q")", "invalid escape at line 1 column 2"},
      {R"("\x80")", "invalid escape at line 1 column 2"},
      {R"("\u{110000}")", "invalid unicode escape at line 1 column 2"},
      {R"("\u{}")", "invalid unicode escape at line 1 column 2"},
      {R"("\u{D800}")", "invalid unicode escape at line 1 column 2"},
      {R"("\u{1234567}")", "invalid unicode escape at line 1 column 2"},
      {R"("\u{12")", "invalid unicode escape at line 1 column 2"},
      {R"("\ud800")", "unpaired surrogate in unicode escape at line 1 column 2"},
      {"'ab'", "invalid character literal at line 1 column 1"},
      {"''", "invalid character literal at line 1 column 1"},
      {"'", "invalid character literal at line 1 column 1"},
      {"'\\\n'", "invalid escape at line 1 column 2"},
      {R"(r#"abc")", "unterminated string at line 1 column 1"},
      {R"(r##"abc"#)", "unterminated string at line 1 column 1"},
      {"0x", "invalid number at line 1 column 1"},
      {"0b102", "invalid number at line 1 column 1"},
      {"1u8", "invalid number at line 1 column 1"},
      {"1e", "invalid number at line 1 column 1"},
      {"-", "invalid number at line 1 column 1"},
      {".", "invalid number at line 1 column 1"},
      {"-infinity", "invalid number at line 1 column 1"},
      {"18446744073709551616", "number out of range at line 1 column 1"},
      {"-9223372036854775809", "number out of range at line 1 column 1"},
      {"1e999", "number out of range at line 1 column 1"},
      {"/* unclosed /* nested */", "unterminated comment at line 1 column 1"},
      {"#![enable(implicit_some)", "unexpected end of input at line 1 column 25"},
      {"#![enable(implicit_some) (a: 1)", "expected `]` at line 1 column 26"},
      {"#![disable(x)]", "expected `enable` at line 1 column 4"},
      {"#![enable(1)]", "expected extension name at line 1 column 11"},
      {"(a: 1) #![enable(x)]", "trailing characters at line 1 column 8"},
      {"Some 5", "expected `(` at line 1 column 6"},
      {"Some(1, 2)", "expected `)` at line 1 column 9"},
      {"(a: 1) x", "trailing characters at line 1 column 8"},
      {"@", "expected value at line 1 column 1"},
      {"(a: 1)\n\n  )", "trailing characters at line 3 column 3"},
      {"\"\xFF\"", "invalid UTF-8 at line 1 column 2"},
  };
  for (const RejectCase& c : cases) {
    const Result<ConfigValue> tree = parse_ron_config(c.text, "config.ron");
    // ASSERT_FALSE guards the error() call on the next line.
    ASSERT_FALSE(tree.has_value()) << c.text;
    EXPECT_EQ(tree.error().message(), c.message) << c.text;
  }
}

TEST(RonConfig, LimitsNesting) {
  // Exactly kMaxNesting opening brackets are still accepted; the limit is inclusive.
  const std::string deepest = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  EXPECT_TRUE(parse_ron_config(deepest, "x").has_value());
  // Column 129 is the first `(` past a limit of 128 levels, so the parser stops there instead of
  // reading all 100000.
  EXPECT_EQ(parse_ron_config(std::string(100000, '('), "x").error().message(),
            "nesting too deep at line 1 column 129");
  std::string options;
  // "Some(" is 5 bytes, so the 129th copy starts at column 5*128+1 = 641 and its `(` sits at 645.
  // Each Some counts as one level.
  for (int i = 0; i < 1000; ++i) options += "Some(";
  EXPECT_EQ(parse_ron_config(options, "x").error().message(),
            "nesting too deep at line 1 column 645");
  std::string structs;
  // "S(a:" is 4 bytes, so the 129th copy starts at 513 and its `(` is at 514. A struct and its
  // field value together count as one level.
  for (int i = 0; i < 1000; ++i) structs += "S(a:";
  EXPECT_EQ(parse_ron_config(structs, "x").error().message(),
            "nesting too deep at line 1 column 514");
}

}  // namespace
}  // namespace zentrik::config
