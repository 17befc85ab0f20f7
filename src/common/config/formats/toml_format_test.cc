/*
 * Tests parse_toml_config. It checks scalar kinds and table and list shapes with their origins,
 * dates as text, and non-ASCII characters inside and outside comments. It also checks refusals for
 * syntax errors, duplicate keys, invalid UTF-8 and nesting. The nesting cases include inputs large
 * enough to need the pre-parse depth scan of toml_format.cc, alongside texts whose many dots must
 * not count as depth.
 */
#include "common/config/formats/toml_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Dereferences as_table() unchecked, so `table` must be a table.
const ConfigValue& at(const ConfigValue& table, const std::string& key) {
  return table.as_table()->at(key);
}

// inf stays a double, and INT64_MAX stays int64_t rather than becoming unsigned.
TEST(TomlFormat, ScalarsKeepTheirKinds) {
  auto doc = parse_toml_config(
      "s = \"text\"\ni = -5\nf = 1.5\nb = true\ninf = inf\nbig = 9223372036854775807\n",
      "config.toml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(std::get<std::string>(at(*doc, "s").data), "text");
  EXPECT_EQ(std::get<int64_t>(at(*doc, "i").data), -5);
  EXPECT_EQ(std::get<double>(at(*doc, "f").data), 1.5);
  EXPECT_EQ(std::get<bool>(at(*doc, "b").data), true);
  EXPECT_TRUE(std::isinf(std::get<double>(at(*doc, "inf").data)));
  EXPECT_EQ(std::get<int64_t>(at(*doc, "big").data), INT64_MAX);
}

// The dotted key y.z under [x] builds the tables x, y and z. The origin must reach list items and
// values inside inline tables.
TEST(TomlFormat, TablesListsAndOriginEverywhere) {
  auto doc = parse_toml_config(
      "[collecte_threats.response]\nenabled = true\nallowlist_paths = ['C:\\Windows\\']\n"
      "[x]\ny.z = { w = [1, [2]] }\n",
      "dir/config.toml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  const ConfigValue& response = at(at(*doc, "collecte_threats"), "response");
  EXPECT_EQ(std::get<bool>(at(response, "enabled").data), true);
  const auto& paths = std::get<ConfigValue::List>(at(response, "allowlist_paths").data);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(std::get<std::string>(paths[0].data), "C:\\Windows\\");
  EXPECT_EQ(paths[0].origin, "dir/config.toml");
  const ConfigValue& w = at(at(at(at(*doc, "x"), "y"), "z"), "w");
  EXPECT_EQ(w.origin, "dir/config.toml");
  EXPECT_EQ(std::get<ConfigValue::List>(w.data).size(), 2u);
}

// Keys are not case-folded, so [Sender] stays "Sender".
TEST(TomlFormat, KeysKeepTheirCaseForTheMerge) {
  auto doc = parse_toml_config("[Sender]\nAPI_KEY = \"k\"\n", "config.toml");
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->as_table()->contains("Sender"));
}

struct DateCase {
  std::string toml;
  std::string text;
};

class TomlDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(TomlDates, BecomeTextInTomlForm) {
  auto doc = parse_toml_config("d = " + GetParam().toml + "\n", "config.toml");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(std::get<std::string>(at(*doc, "d").data), GetParam().text);
}

// The last row shows that a local date-time written with a space comes back with a `T`.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TomlDates,
    ::testing::Values(DateCase{"1979-05-27", "1979-05-27"}, DateCase{"07:32:00", "07:32:00"},
                      DateCase{"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
                      DateCase{"1979-05-27T00:32:00-07:00", "1979-05-27T00:32:00-07:00"},
                      DateCase{"1979-05-27 07:32:00", "1979-05-27T07:32:00"}));

// Characters from U+00A1 to U+0499 (é, ü, §, ¡) wherever a French config.toml may put them: each
// document loads or is refused with the parser's error, and the sanitized build checks that no
// undefined behaviour of the library is reached on the way.
TEST(TomlFormat, NonAsciiCharactersAnywhere) {
  // A bare non-ASCII character outside strings and comments is refused; inside a string, a quoted
  // key or a comment it is accepted.
  const struct {
    std::string text;
    bool loads;
  } cases[] = {
      {"# r\u00e9glages, \u00fc, \u00a7, \u00a1\na = 1\n", true},
      {"a = \"\u00e9t\u00e9 \u00a7 \u00fc\"\n", true},
      {"\"cl\u00e9\" = 1\n", true},
      {"a = 1 # apr\u00e8s la valeur \u00a7\n", true},
      {"a = \"\"\"premi\u00e8re \\\n  \u00e9t\u00e9\"\"\"\n", true},
      {"a = \"\"\"ligne \\  \u00a7\n  suite\"\"\"\n", false},
      {"a = 1\u00a7\n", false},
      {"a =\u00a0\u00e9\n", false},
      {"cl\u00e9 = 1\n", false},
      {"[se\u00e7tion]\n", false},
      {"a = 1 \u00a1\n", false},
      {"\u00fc\n", false},
      {"a = [1, \u00a7]\n", false},
      {"a = { b = 1, \u00e9 = 2 }\n", false},
  };
  for (const auto& c : cases) {
    auto doc = parse_toml_config(c.text, "config.toml");
    EXPECT_EQ(doc.has_value(), c.loads) << c.text;
    if (!doc) {
      EXPECT_THAT(doc.error().message(), StartsWith("TOML parse error at line 1")) << c.text;
    }
  }
  // Every character of the range, alone after a value and in a comment.
  for (char32_t cp = 0xA1; cp <= 0x499; ++cp) {
    std::string ch;
    if (cp < 0x800) {
      ch += static_cast<char>(0xC0 | (cp >> 6));
      ch += static_cast<char>(0x80 | (cp & 0x3F));
    }
    // A bare character after a value is refused, while the same character after # is accepted.
    EXPECT_FALSE(parse_toml_config("a = 1 " + ch + "\n", "config.toml").has_value());
    EXPECT_TRUE(parse_toml_config("a = 1 # " + ch + "\n", "config.toml").has_value());
  }
}

TEST(TomlFormat, SyntaxErrorGivesLineAndColumn) {
  auto doc = parse_toml_config("a = 1\nb = = 2\n", "config.toml");
  ASSERT_FALSE(doc.has_value());
  EXPECT_THAT(doc.error().message(), StartsWith("TOML parse error at line 2, column "));
  // The caller adds where the text came from.
  EXPECT_THAT(doc.error().message(), ::testing::Not(HasSubstr("config.toml")));
}

TEST(TomlFormat, DuplicateKeyIsAnError) {
  auto doc = parse_toml_config("a = 1\na = 2\n", "config.toml");
  ASSERT_FALSE(doc.has_value());
  EXPECT_THAT(doc.error().message(), StartsWith("TOML parse error at line 2"));
}

TEST(TomlFormat, DeepDottedKeysAreRefused) {
  std::string key = "a";
  // kMaxNesting+5 dots give a depth above the limit but within the scan's looser bound. The walk
  // over the parsed tree therefore produces the refusal.
  for (size_t i = 0; i < kMaxNesting + 5; ++i) key += ".a";
  auto doc = parse_toml_config(key + " = 1\n", "config.toml");
  ASSERT_FALSE(doc.has_value());
  EXPECT_THAT(doc.error().message(), HasSubstr("nested deeper than"));
}

std::string repeated(std::string_view part, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += part;
  return out;
}

struct DeepCase {
  std::string name;
  std::string toml;
};

class TomlVeryDeep : public ::testing::TestWithParam<DeepCase> {};

// Each case is far past 4*kMaxNesting, so nesting_exceeds stops it before toml::parse runs.
TEST_P(TomlVeryDeep, RefusedBeforeTheLibraryRecursesOnIt) {
  auto doc = parse_toml_config(GetParam().toml, "config.toml");
  ASSERT_FALSE(doc.has_value());
  EXPECT_THAT(doc.error().message(), StartsWith("TOML parse error at line "));
  EXPECT_THAT(doc.error().message(), HasSubstr("nested deeper than 128 levels"));
}

// HeaderThenKey gives a header at depth 401, then key dots push past 512. The inline-table cases
// add 101 levels per `{`. UnfinishedDeepKey has no `=` and is still refused on its dots.
INSTANTIATE_TEST_SUITE_P(
    Cases, TomlVeryDeep,
    ::testing::Values(DeepCase{"DottedKey", "a" + repeated(".a", 200000) + " = 1\n"},
                      DeepCase{"QuotedDottedKey", "a" + repeated(".'a'", 200000) + " = 1\n"},
                      DeepCase{"Header", "[a" + repeated(" . a", 200000) + "]\n"},
                      DeepCase{"ArrayHeader", "x = 1\n[[a" + repeated(".a", 200000) + "]]\n"},
                      DeepCase{"HeaderThenKey", "[a" + repeated(".a", 400) + "]\nb" +
                                                    repeated(".b", 400) + " = 1\n"},
                      DeepCase{"InlineTablesOfDottedKeys",
                               "x = " + repeated("{a" + repeated(".a", 100) + " = ", 200) + "1" +
                                   repeated("}", 200) + "\n"},
                      DeepCase{"ArraysOfInlineTables",
                               "x = " + repeated("[{a" + repeated(".a", 100) + " = ", 100) + "1" +
                                   repeated("}]", 100) + "\n"},
                      DeepCase{"UnfinishedDeepKey", "a" + repeated(".a", 200000) + "\n"}),
    [](const auto& info) { return info.param.name; });

// Float dots, dots inside every string form and comments, and time fractions must not count. The
// 100-dot header sits at depth 101 and the 20-dot inline key at 22 (21 for w plus the table v),
// both within 128.
TEST(TomlFormat, DotsInValuesStringsAndCommentsDoNotCountAsDepth) {
  std::string text = "a = [";
  for (int i = 0; i < 2000; ++i) text += "1.5, ";
  text += "2.5]\n";
  text += "s = \"" + repeated("a.", 2000) + "\"\n";
  text += "l = '" + repeated("b.", 2000) + "'\n";
  text += "# " + repeated("c.", 2000) + "\n";
  text += "m = \"\"\"\n" + repeated("d.", 2000) + "\n\"\"\"\n";
  text += "n = '''" + repeated("e.", 2000) + "'''\n";
  text += "t = 07:32:00.999\n";
  text += "[" + repeated("k.", 100) + "k]\n";
  text += "v = {" + repeated("w.", 20) + "w = 1.5}\n";
  auto doc = parse_toml_config(text, "config.toml");
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
}

TEST(TomlFormat, DeepArraysAreRefused) {
  // 300 brackets are below the scan's bound of 512 but above 128, so the refusal comes after the
  // scan.
  auto doc = parse_toml_config("a = " + std::string(300, '[') + std::string(300, ']') + "\n",
                               "config.toml");
  ASSERT_FALSE(doc.has_value());
  EXPECT_THAT(doc.error().message(), StartsWith("TOML parse error at line 1"));
}

TEST(TomlFormat, InvalidUtf8IsRefused) {
  auto doc = parse_toml_config("a = \"\xff\"\n", "config.toml");
  ASSERT_FALSE(doc.has_value());
}

TEST(TomlFormat, EmptyDocumentIsAnEmptyTable) {
  // Empty text still yields a table, not an error.
  auto doc = parse_toml_config("", "config.toml");
  ASSERT_TRUE(doc.has_value());
  ASSERT_TRUE(doc->is_table());
  EXPECT_TRUE(doc->as_table()->empty());
}

}  // namespace
}  // namespace zentrik::config
