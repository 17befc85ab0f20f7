/*
 * Tests the YAML reader through whole documents. One parameterized suite puts a single scalar
 * after `v:` and compares the tree's description of it. Single tests check nesting, origins,
 * dropped complex keys, anchors and aliases, document markers and the empty stream. A second
 * parameterized suite checks that bad input fails with a "YAML parse error" message holding a
 * given fragment, with generators building the oversized inputs.
 */
#include "common/config/formats/yaml_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The value must be a table that holds `key`; nothing here checks either.
const ConfigValue& at(const ConfigValue& table, const std::string& key) {
  return table.as_table()->at(key);
}

// The value of `v: {scalar}` as the configuration tree holds it, written with its kind.
std::string kind_of(const std::string& scalar) {
  // Placing the scalar after `v: ` lets block scalars continue on indented lines, and an empty
  // scalar leaves `v: ` with no value, which reads as null.
  auto doc = parse_yaml_config("v: " + scalar + "\n", "config.yaml");
  // A parse error becomes a string too, so it shows as a mismatched expectation rather than a
  // thrown access.
  if (!doc) return "error: " + doc.error().message();
  const ConfigValue& v = at(*doc, "v");
  // Text is written bare after "text " so cases can spell the exact string; other kinds use
  // describe_found's wording, such as "64-bit integer `250`".
  if (std::holds_alternative<std::string>(v.data)) return "text " + std::get<std::string>(v.data);
  return describe_found(v);
}

struct ScalarCase {
  std::string yaml;
  std::string expected;
};

class YamlScalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(YamlScalars, ResolvedByTheCoreSchema) {
  EXPECT_EQ(kind_of(GetParam().yaml), GetParam().expected) << GetParam().yaml;
}

// Only "~", an empty value and three spellings of null resolve; mixed case, quoting or a !!str tag
// keep the text.
INSTANTIATE_TEST_SUITE_P(
    Null, YamlScalars,
    ::testing::Values(ScalarCase{"", "unit value"}, ScalarCase{"~", "unit value"},
                      ScalarCase{"null", "unit value"}, ScalarCase{"Null", "unit value"},
                      ScalarCase{"NULL", "unit value"}, ScalarCase{"nULL", "text nULL"},
                      ScalarCase{"'null'", "text null"}, ScalarCase{"!!str ~", "text ~"}));

INSTANTIATE_TEST_SUITE_P(
    Booleans, YamlScalars,
    ::testing::Values(ScalarCase{"true", "boolean `true`"}, ScalarCase{"True", "boolean `true`"},
                      ScalarCase{"TRUE", "boolean `true`"}, ScalarCase{"false", "boolean `false`"},
                      ScalarCase{"False", "boolean `false`"},
                      ScalarCase{"FALSE", "boolean `false`"},
                      // YAML 1.1 words are text under the core schema; the conversion still
                      // takes them for boolean keys.
                      ScalarCase{"yes", "text yes"}, ScalarCase{"off", "text off"},
                      ScalarCase{"tRUE", "text tRUE"}, ScalarCase{"\"true\"", "text true"}));

// Leading zeros stay decimal ("007" is 7), since only the 0o prefix selects octal;
// 18446744073709551615 is above INT64_MAX and becomes unsigned, and one more no longer fits and
// stays text.
INSTANTIATE_TEST_SUITE_P(
    Integers, YamlScalars,
    ::testing::Values(
        ScalarCase{"0", "64-bit integer `0`"}, ScalarCase{"250", "64-bit integer `250`"},
        ScalarCase{"+250", "64-bit integer `250`"}, ScalarCase{"-5", "64-bit integer `-5`"},
        ScalarCase{"007", "64-bit integer `7`"}, ScalarCase{"0o17", "64-bit integer `15`"},
        ScalarCase{"0x1F", "64-bit integer `31`"}, ScalarCase{"0xff", "64-bit integer `255`"},
        ScalarCase{"-9223372036854775808", "64-bit integer `-9223372036854775808`"},
        ScalarCase{"18446744073709551615", "unsigned 64-bit integer `18446744073709551615`"},
        ScalarCase{"0xFFFFFFFFFFFFFFFF", "unsigned 64-bit integer `18446744073709551615`"},
        // Beyond 64 bits the digits are kept as text rather than rounded.
        ScalarCase{"18446744073709551616", "text 18446744073709551616"},
        ScalarCase{"-9223372036854775809", "text -9223372036854775809"},
        ScalarCase{"0x", "text 0x"}, ScalarCase{"0o8", "text 0o8"},
        ScalarCase{"1_000", "text 1_000"}, ScalarCase{"'250'", "text 250"},
        ScalarCase{"!!str 250", "text 250"}));

// Overflow reads as infinity and underflow as zero instead of failing; "-.nan" stays text because
// no signed NaN spelling is accepted.
INSTANTIATE_TEST_SUITE_P(
    Floats, YamlScalars,
    ::testing::Values(
        ScalarCase{"1.5", "floating point `1.5`"}, ScalarCase{"-1.5", "floating point `-1.5`"},
        ScalarCase{"+.5", "floating point `0.5`"}, ScalarCase{"1.", "floating point `1`"},
        ScalarCase{"1e3", "floating point `1000`"}, ScalarCase{"2.5E-1", "floating point `0.25`"},
        ScalarCase{".inf", "floating point `inf`"}, ScalarCase{"-.Inf", "floating point `-inf`"},
        ScalarCase{"+.INF", "floating point `inf`"}, ScalarCase{".nan", "floating point `NaN`"},
        ScalarCase{".NaN", "floating point `NaN`"}, ScalarCase{"1e999", "floating point `inf`"},
        ScalarCase{"-1e999", "floating point `-inf`"}, ScalarCase{"1e-999", "floating point `0`"},
        ScalarCase{"1e", "text 1e"}, ScalarCase{".", "text ."}, ScalarCase{"inf", "text inf"},
        ScalarCase{"-.nan", "text -.nan"}));

INSTANTIATE_TEST_SUITE_P(
    Text, YamlScalars,
    ::testing::Values(ScalarCase{"https://edr.example/api", "text https://edr.example/api"},
                      ScalarCase{"\"C:\\\\Windows\\\\\"", "text C:\\Windows\\"},
                      ScalarCase{"'it''s'", "text it's"},
                      ScalarCase{"|\n  two\n  lines", "text two\nlines\n"},
                      ScalarCase{"\"\\u00e9\"", "text \xC3\xA9"}));

// Nesting and a flow sequence with a quoted item are kept, and each leaf carries the origin passed
// in.
TEST(YamlFormat, MappingsAndSequencesWithOrigin) {
  auto doc = parse_yaml_config(
      "collecte_threats:\n  response:\n    enabled: true\n    allowlist_images: [a, 'b']\n"
      "Sender:\n  API_KEY: k\n",
      "config.yaml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const ConfigValue& response = at(at(*doc, "collecte_threats"), "response");
  EXPECT_EQ(std::get<bool>(at(response, "enabled").data), true);
  const auto& images = std::get<ConfigValue::List>(at(response, "allowlist_images").data);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(std::get<std::string>(images[1].data), "b");
  EXPECT_EQ(images[1].origin, "config.yaml");
  EXPECT_EQ(std::get<std::string>(at(at(*doc, "Sender"), "API_KEY").data), "k");
}

// Both complex keys, a flow sequence and a flow mapping, are read and dropped with their values,
// leaving only the scalar-keyed entry.
TEST(YamlFormat, NonScalarKeysAreLeftOut) {
  auto doc = parse_yaml_config("? [a, b]\n: 1\n? {x: y}\n: 2\nkept: 3\n", "config.yaml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(doc->as_table()->size(), 1u);
  EXPECT_TRUE(doc->as_table()->contains("kept"));
}

TEST(YamlFormat, AliasesAreFollowed) {
  auto doc = parse_yaml_config("base: &b [x, y]\ncopy: *b\n", "config.yaml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(std::get<ConfigValue::List>(at(*doc, "copy").data).size(), 2u);
}

// The file is 20,023 bytes, so the budget is 4 × 20,023 + 65,536 = 145,628; the string and its
// three copies count about 80,000 bytes and pass.
TEST(YamlFormat, AliasesWithinAFewTimesTheFileAreFollowed) {
  // A 20 kB string used three times.
  std::string text = "s: &s " + std::string(20'000, 'x') + "\nl: [*s, *s, *s]\n";
  auto doc = parse_yaml_config(text, "config.yaml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(std::get<ConfigValue::List>(at(*doc, "l").data).size(), 3u);
}

// &k anchors the key text and &v the value 5; *v copies 5 into "other", while *k used as a key
// drops the entry holding 6.
TEST(YamlFormat, AnchoredKeysAndScalarsMix) {
  auto doc = parse_yaml_config("&k key: &v 5\nother: *v\n*k : 6\n", "config.yaml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(std::get<int64_t>(at(*doc, "key").data), 5);
  EXPECT_EQ(std::get<int64_t>(at(*doc, "other").data), 5);
  // An alias used as a key cannot name a configuration key; its entry is left out.
  EXPECT_EQ(doc->as_table()->size(), 2u);
}

// The directive and the --- and ... markers frame one document, so no second-document error
// arises.
TEST(YamlFormat, ExplicitDocumentMarkersAroundOneDocument) {
  auto doc = parse_yaml_config("%YAML 1.2\n---\na: 1\n...\n", "config.yaml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(std::get<int64_t>(at(*doc, "a").data), 1);
}

// A lone comment or a bare "---" gives no content, and each must read as null rather than fail.
TEST(YamlFormat, EmptyStreamIsNull) {
  for (const char* text : {"", "# only a comment\n", "---\n"}) {
    auto doc = parse_yaml_config(text, "config.yaml");
    ASSERT_TRUE(doc.has_value()) << text;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(doc->data)) << text;
  }
}

struct BadCase {
  std::string name;
  std::string yaml;
  std::string message_part;
};

class YamlRefuses : public ::testing::TestWithParam<BadCase> {};

// Each refusal must carry the common prefix and the case's own fragment of the message.
TEST_P(YamlRefuses, WithTheParserMessage) {
  auto doc = parse_yaml_config(GetParam().yaml, "config.yaml");
  ASSERT_FALSE(doc.has_value());
  EXPECT_THAT(doc.error().message(), StartsWith("YAML parse error"));
  EXPECT_THAT(doc.error().message(), HasSubstr(GetParam().message_part));
}

// Each level lists ten aliases of the level before, so the copies multiply tenfold per level and
// the budget refuses the document after a few levels.
std::string alias_bomb() {
  // Nine levels of ten aliases each would expand to a billion values.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) text += (j ? ", " : "") + prev;
    text += "]\n";
  }
  return text;
}

std::string aliased_long_string() {
  std::string text = "s: &s " + std::string(100'000, 'x') + "\nl: [";
  for (int i = 0; i < 100; ++i) text += i ? ", *s" : "*s";
  return text + "]\n";
}

// The root mapping plus `depth` nested flow sequences, all closed on the same line.
std::string deep_flow(size_t depth) {
  return "v: " + std::string(depth, '[') + std::string(depth, ']') + "\n";
}

// Each line indents `k:` one space more, so every key opens a mapping nested in the one before.
std::string deep_block(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += std::string(i, ' ') + "k:\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YamlRefuses,
    ::testing::Values(
        BadCase{"UnclosedFlow", "v: [a, b\n", "at line "},
        BadCase{"BadIndentation", "a:\n  b: 1\n c: 2\n", "at line 3"},
        BadCase{"TwoDocuments", "a: 1\n---\nb: 2\n",
                "at line 2, column 1: the file holds more than one document"},
        // This parser never consumes a stray "," outside brackets; the reader must
        // not wait for it to.
        BadCase{"StrayComma", ", b\n",
                "at line 1, column 1: unexpected content after the document"},
        BadCase{"StrayCommaAfterSequence", "- a\n, b: |\n    text\n",
                "at line 2, column 1: unexpected content after the document"},
        BadCase{"SelfAlias", "a: &x [1, *x]\n", "refers to the node that contains it"},
        BadCase{"UnknownAlias", "a: *nowhere\n", "at line 1"},
        BadCase{"AliasBomb", alias_bomb(), "aliases"},
        BadCase{"AliasedLongString", aliased_long_string(),
                "at line 2, column 17: the document expands to more than 467180 bytes"},
        BadCase{"DeepFlow", deep_flow(kMaxNesting + 10), "nested deeper than"},
        BadCase{"DeepBlock", deep_block(kMaxNesting + 10), "nested deeper than"},
        BadCase{"VeryDeepFlow", deep_flow(100000), "at line 1"}),
    [](const auto& info) { return info.param.name; });

// The resolver is called without a document: "0x10" is hex 16 and the given origin is kept.
TEST(YamlFormat, ResolvePlainScalarDirectly) {
  const ConfigValue v = resolve_yaml_plain_scalar("0x10", "o");
  EXPECT_EQ(std::get<int64_t>(v.data), 16);
  EXPECT_EQ(v.origin, "o");
}

}  // namespace
}  // namespace zentrik::config
