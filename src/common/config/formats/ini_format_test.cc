/*
 * Tests the INI reader only through parse_ini_config. A value-parameterized suite parses one
 * document per case and reads the text at a path with text_at. A second suite expects each bad
 * document to fail with an exact message. Three plain tests cover an empty section, the deepest
 * allowed section name and the origin stamped on values.
 */
#include "common/config/formats/ini_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace zentrik::config {
namespace {

using ::testing::StartsWith;

// The text at a dotted path of the parsed document, or "<missing>".
std::string text_at(const ConfigValue& root, std::vector<std::string> path) {
  // Walks one part at a time; a non-table on the way or an absent key gives "<missing>" instead of
  // throwing, and a reached value that is not text gives "<not text>", so a wrong parse shows as a
  // readable mismatch.
  const ConfigValue* node = &root;
  for (const std::string& part : path) {
    if (!node->is_table() || !node->as_table()->contains(part)) return "<missing>";
    node = &node->as_table()->at(part);
  }
  const auto* s = std::get_if<std::string>(&node->data);
  return s ? *s : "<not text>";
}

// name becomes the test name through the lambda at the end of the instantiation, so it must be
// unique and use only characters gtest accepts in test names.
struct ValueCase {
  std::string name;
  std::string ini;
  std::vector<std::string> path;
  std::string expected;
};

class IniValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniValues, ReadAsText) {
  auto doc = parse_ini_config(GetParam().ini, "config.ini");
  ASSERT_TRUE(doc.has_value()) << doc.error().message();
  EXPECT_EQ(text_at(*doc, GetParam().path), GetParam().expected);
}

// SectionReopened checks that reopening [logging] after [sender] keeps level = a, and
// UnmatchedQuoteKept that "k' keeps both quote characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniValues,
    ::testing::Values(
        ValueCase{"Section", "[sender]\nbatch_size = 250\n", {"sender", "batch_size"}, "250"},
        ValueCase{"RootKey", "top = 1\n[sender]\n", {"top"}, "1"},
        ValueCase{"NestedSection",
                  "[collecte_threats.response]\nenabled = true\n",
                  {"collecte_threats", "response", "enabled"},
                  "true"},
        ValueCase{"BlanksAroundDottedName",
                  "[ collecte_threats . response ]\nenabled=on\n",
                  {"collecte_threats", "response", "enabled"},
                  "on"},
        ValueCase{"ColonSeparator", "[logging]\nlevel: debug\n", {"logging", "level"}, "debug"},
        ValueCase{"Trimmed", "[logging]\n  level   =   debug  \n", {"logging", "level"}, "debug"},
        ValueCase{"DoubleQuotes",
                  "[sender]\napi_key = \" spaced \"\n",
                  {"sender", "api_key"},
                  " spaced "},
        ValueCase{"SingleQuotes", "[sender]\napi_key = 'k'\n", {"sender", "api_key"}, "k"},
        ValueCase{
            "UnmatchedQuoteKept", "[sender]\napi_key = \"k'\n", {"sender", "api_key"}, "\"k'"},
        ValueCase{"EmptyValue", "[sender]\napi_key =\n", {"sender", "api_key"}, ""},
        ValueCase{"HashAndSemicolonInValue",
                  "[sender]\nserver_url = https://edr.example/#a;b\n",
                  {"sender", "server_url"},
                  "https://edr.example/#a;b"},
        ValueCase{"EqualsInValue", "[sender]\napi_key = a=b\n", {"sender", "api_key"}, "a=b"},
        ValueCase{"Backslashes", "[x]\npath = C:\\Windows\\\n", {"x", "path"}, "C:\\Windows\\"},
        ValueCase{"CrLf", "[logging]\r\nlevel = debug\r\n", {"logging", "level"}, "debug"},
        ValueCase{"Bom", "\xEF\xBB\xBF[logging]\nlevel = debug\n", {"logging", "level"}, "debug"},
        ValueCase{"Comments",
                  "; one\n# two\n  ; three\n[logging] ; after\nlevel = x\n",
                  {"logging", "level"},
                  "x"},
        ValueCase{"LaterKeyWins", "[logging]\nlevel = a\nlevel = b\n", {"logging", "level"}, "b"},
        ValueCase{"SectionReopened",
                  "[logging]\nlevel = a\n[sender]\n[logging]\ndirectory = d\n",
                  {"logging", "level"},
                  "a"},
        ValueCase{"KeyCaseKept", "[Sender]\nAPI_KEY = k\n", {"Sender", "API_KEY"}, "k"},
        ValueCase{"NoFinalNewline", "[logging]\nlevel = last", {"logging", "level"}, "last"}),
    [](const auto& info) { return info.param.name; });

// A header with no key after it still yields a table, and that table carries the document's origin
// too.
TEST(IniFormat, EmptySectionIsAnEmptyTable) {
  auto doc = parse_ini_config("[rmm]\n", "config.ini");
  ASSERT_TRUE(doc.has_value());
  const ConfigValue& rmm = doc->as_table()->at("rmm");
  ASSERT_TRUE(rmm.is_table());
  EXPECT_TRUE(rmm.as_table()->empty());
  EXPECT_EQ(rmm.origin, "config.ini");
}

TEST(IniFormat, SectionOfTheMostPartsAllowed) {
  std::string name = "a";
  // One "a" and 127 ".a" pieces build a name of exactly 128 parts, the most the limit in kBadName
  // allows.
  for (int i = 1; i < 128; ++i) name += ".a";
  auto doc = parse_ini_config("[" + name + "]\nk = v\n", "config.ini");
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
}

TEST(IniFormat, OriginOnEveryValue) {
  auto doc = parse_ini_config("[a]\nb = c\n", "conf/config.ini");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->as_table()->at("a").as_table()->at("b").origin, "conf/config.ini");
}

struct BadCase {
  std::string name;
  std::string ini;
  std::string message;
};

class IniRefuses : public ::testing::TestWithParam<BadCase> {};

// The whole message is compared, so these cases fix both the wording of every error and the line
// number it reports.
TEST_P(IniRefuses, WithLineNumber) {
  auto doc = parse_ini_config(GetParam().ini, "config.ini");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message(), GetParam().message);
}

// The 128 here must match kMaxNesting as the reader formats it into the message; if the constant
// changes, this text must change with it.
const std::string kBadName = "empty section name or name part, or more than 128 parts";

std::string deep_section(size_t parts) {
  std::string name = "a";
  for (size_t i = 1; i < parts; ++i) name += ".a";
  return "x = 1\n[" + name + "]\nk = v\n";
}

// VeryDeepSection uses 100000 parts to check that a very long name fails with the same message as
// one just one part over the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefuses,
    ::testing::Values(
        BadCase{"NoSeparator", "[a]\njust words\n",
                "INI parse error at line 2: expected `key = value`"},
        BadCase{"EmptyKey", "\n= value\n", "INI parse error at line 2: empty key"},
        BadCase{"UnclosedSection", "[sender\n",
                "INI parse error at line 1: section name without a closing `]`"},
        BadCase{"EmptySection", "[]\n", "INI parse error at line 1: " + kBadName},
        BadCase{"EmptyNamePart", "[a..b]\n", "INI parse error at line 1: " + kBadName},
        BadCase{"TooManyParts", deep_section(129), "INI parse error at line 2: " + kBadName},
        BadCase{"VeryDeepSection", deep_section(100000), "INI parse error at line 2: " + kBadName},
        BadCase{"TextAfterSection", "[a] b\n",
                "INI parse error at line 1: unexpected text after the section name"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zentrik::config
