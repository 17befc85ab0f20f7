/*
 * Checks the TOML text helpers against tables of inputs and the results they must give. The
 * helpers cover splitting content into lines, classifying one line, listing a table's keys,
 * rewriting a table in place, quoting and reading values, and the parse check made before a write.
 * Most tests loop over a local `Case` array and stream the input as the failure message, so a
 * failing row names itself. The two helpers below reduce `split_lines` output to one field, so a
 * row can be compared with a plain list.
 */
#include "cli/config_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

namespace zentrik::config_text {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The text of each line from `split_lines`, in order, with the `continued` flags dropped.
std::vector<std::string> texts(std::string_view content) {
  std::vector<std::string> out;
  for (const Line& line : split_lines(content)) out.emplace_back(line.text);
  return out;
}

// The `continued` flag of each line from `split_lines`, in order, with the text dropped.
std::vector<bool> continued(std::string_view content) {
  std::vector<bool> out;
  for (const Line& line : split_lines(content)) out.push_back(line.continued);
  return out;
}

// Only one carriage return directly before a line feed is dropped. So "a\r\r\n" keeps "a\r", and a
// lone "\r" at the end, with no line feed after it, stays in the text. A final line feed opens no
// empty last line, so "\n" alone gives a single empty line.
TEST(ConfigTextSplit, CutsAtLineFeedsAndDropsCarriageReturnBeforeThem) {
  struct Case {
    std::string_view content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"a\rb\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"a\r", {"a\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(c.content), c.lines) << c.content;
}

// A line is marked when it lies inside an array, an inline table or a multi-line string opened on
// an earlier line. Brackets inside strings or after a `#` do not count: in "a = [ # ]", the `]` is
// comment text, so the next line is still inside the array. A multi-line basic string closes only
// on three unescaped quotes and may end with up to five, so "a\"""" stays open.
TEST(ConfigTextSplit, MarksLinesInsideMultiLineValues) {
  struct Case {
    std::string_view content;
    std::vector<bool> continued;
  };
  const Case cases[] = {
      {"a = [\n  1,\n]\nb = 1\n", {false, true, true, false}},
      {"a = [\n  [1, 2],\n  [3],\n]\n[t]\n", {false, true, true, true, false}},
      {"s = \"\"\"\nx\n\"\"\"\nb = 1\n", {false, true, true, false}},
      {"s = '''\n[t]\n'''\n", {false, true, true}},
      {"s = '''x'''\nb = 1\n", {false, false}},
      {"s = \"\"\"a\\\"\"\"\n\"\"\"\n", {false, true}},
      {"s = \"\"\"a\"\"\"\"\"\nb = 1\n", {false, false}},
      {"a = \"[\" # [\nb = 1\n", {false, false}},
      {"a = 'x[' \nb = 1\n", {false, false}},
      {"a = [ # ]\n  1 ]\nb = 1\n", {false, true, false}},
      {"a = { b = [1,\n 2] }\n", {false, true}},
      {"# a = [\nb = 1\n", {false, false}},
      {"[a = [\nb = 1\n", {false, false}},
      // Never closed: the file is broken, every line stands on its own.
      {"a = 1\nb = [\n[sender]\nc = 2\n", {false, false, false, false}},
      {"s = \"\"\"\nx\n", {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(continued(c.content), c.continued) << c.content;
}

TEST(ConfigTextClassify, ReadsHeadersAndKeysAsTheLoaderDoes) {
  struct Case {
    std::string_view line;
    LineKind kind;
    std::string table;
    std::string key;
    std::string_view value;
  };
  const Case cases[] = {
      {"", LineKind::kBlank, "", "", ""},
      {" \t ", LineKind::kBlank, "", "", ""},
      {"  # [sender]", LineKind::kComment, "", "", ""},
      {"[sender]", LineKind::kTableHeader, "sender", "", ""},
      {"  [ Sender ]  # main", LineKind::kTableHeader, "sender", "", ""},
      {"[Collecte_Threats . Response]", LineKind::kTableHeader, "collecte_threats.response", "",
       ""},
      {"[\"sender\"]", LineKind::kTableHeader, "sender", "", ""},
      {"['SENDER']#x", LineKind::kTableHeader, "sender", "", ""},
      {"[\"s\\u0065nder\"]", LineKind::kTableHeader, "sender", "", ""},
      {"[[sender]]", LineKind::kOtherHeader, "", "", ""},
      {"[sender] x", LineKind::kOtherHeader, "", "", ""},
      {"[sender", LineKind::kOtherHeader, "", "", ""},
      {"[]", LineKind::kOtherHeader, "", "", ""},
      {"[1, 2],", LineKind::kOtherHeader, "", "", ""},
      {"api_key = \"x\"", LineKind::kKeyValue, "", "api_key", " \"x\""},
      {"  API_KEY=1 # c", LineKind::kKeyValue, "", "api_key", "1 # c"},
      {"\"api_key\" = 'x'", LineKind::kKeyValue, "", "api_key", " 'x'"},
      {"sender . api_key = 1", LineKind::kKeyValue, "", "sender.api_key", " 1"},
      {"enabled_modes = 1", LineKind::kKeyValue, "", "enabled_modes", " 1"},
      {"garbage", LineKind::kOther, "", "", ""},
      {"= 1", LineKind::kOther, "", "", ""},
      {"\"open = 1", LineKind::kOther, "", "", ""},
  };
  for (const auto& c : cases) {
    const LineInfo info = classify_line(c.line);
    EXPECT_EQ(info.kind, c.kind) << c.line;
    EXPECT_EQ(info.table, c.table) << c.line;
    EXPECT_EQ(info.key, c.key) << c.line;
    EXPECT_EQ(info.value, c.value) << c.line;
  }
}

// Three entries are expected. The top-level `enabled`, the `[a.b]` and `[[a]]` sections, and the
// "x = 9" text inside the multi-line list are all left out. The loosely written `[ A ]` counts as
// a second occurrence of `a`, and its key "Other" is returned lowercased.
TEST(ConfigTextEntries, GivesTheKeysOfEveryOccurrenceOfTheTable) {
  const std::string content =
      "enabled = 0\n"
      "[a]\n"
      "enabled = 1\n"
      "list = [\n"
      "  \"x = 9\",\n"
      "]\n"
      "[a.b]\n"
      "enabled = 2\n"
      "[[a]]\n"
      "enabled = 3\n"
      "[ A ]\n"
      "Other = 4\n";
  const auto entries = table_entries(content, "a");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, "enabled");
  EXPECT_EQ(entries[0].value, " 1");
  EXPECT_EQ(entries[1].key, "list");
  EXPECT_EQ(entries[2].key, "other");
  EXPECT_EQ(entries[2].value, " 4");
}

// Rewrites of a two-key table "t.u" with keys a and b, as input and expected output.
TEST(ConfigTextRewrite, ReplacesAddsAndKeepsLines) {
  // Every rewrite below sets a to 1 and b to 2.
  const std::array<KeySetting, 2> keys = {KeySetting{"a", "1"}, KeySetting{"b", "2"}};
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // The rows show how a rewrite behaves. A replaced key is written as "key = value", dropping its
  // indentation and comment but keeping its spelling (`A`, `"a"`, `'B'`), and a multi-line value
  // loses all its lines. A missing key goes after the last non-empty line of the table's last
  // occurrence. A missing table is appended after one empty line, unless the file is empty or
  // already ends with one. CRLF input comes out with bare line feeds.
  const Case cases[] = {
      {"both replaced, others kept", "x = 0\n[t.u]\n  a = 9 # c\nc = 3\nb=8\n[v]\na = 7\n",
       "x = 0\n[t.u]\na = 1\nc = 3\nb = 2\n[v]\na = 7\n"},
      {"missing key after the last non-empty line", "[t.u]\na = 0\n# note\n\n[v]\n",
       "[t.u]\na = 1\n# note\nb = 2\n\n[v]\n"},
      {"header only", "[t.u]\n", "[t.u]\na = 1\nb = 2\n"},
      {"no table: empty line then table", "[v]\nx = 1", "[v]\nx = 1\n\n[t.u]\na = 1\nb = 2\n"},
      {"no table, file ends with an empty line", "[v]\n\n", "[v]\n\n[t.u]\na = 1\nb = 2\n"},
      {"no table, empty file", "", "[t.u]\na = 1\nb = 2\n"},
      {"header written loosely", "[ T . U ] # main\r\nA = 0\r\nb = 0\r\n",
       "[ T . U ] # main\nA = 1\nb = 2\n"},
      {"key spelling kept, so keys differing in case stay distinct",
       "[t.u]\nA = 0\n\"a\" = 0\n'B'=0\n", "[t.u]\nA = 1\n\"a\" = 1\n'B' = 2\n"},
      {"array table is another table", "[t.u]\na = 0\nb = 0\n[[t.u]]\na = 5\n",
       "[t.u]\na = 1\nb = 2\n[[t.u]]\na = 5\n"},
      {"longer and dotted keys untouched", "[t.u]\nab = 0\na.x = 0\n",
       "[t.u]\nab = 0\na.x = 0\na = 1\nb = 2\n"},
      {"multi-line value replaced whole",
       "[t.u]\na = [\n  1,\n  2,\n]\nb = \"\"\"\nx\n\"\"\"\nc = 3\n",
       "[t.u]\na = 1\nb = 2\nc = 3\n"},
      {"header inside a multi-line string is text", "s = '''\n[t.u]\na = 0\n'''\n",
       "s = '''\n[t.u]\na = 0\n'''\n\n[t.u]\na = 1\nb = 2\n"},
      {"table seen twice: replaced in both, missing added to the last",
       "[t.u]\na = 0\n[v]\n[t.u]\nc = 0\n[w]\n", "[t.u]\na = 1\n[v]\n[t.u]\nc = 0\nb = 2\n[w]\n"},
      {"comments and blank lines kept byte for byte", "  # x  \n\t\n[t.u]  \n a = 0\n",
       "  # x  \n\t\n[t.u]  \na = 1\nb = 2\n"},
      {"unterminated value does not swallow the rest", "[t.u]\na = [\nb = 0\nz = 1\n",
       "[t.u]\na = 1\nb = 2\nz = 1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_table(c.in, "t.u", keys), c.out) << c.name;
}

TEST(ConfigTextQuote, EscapesWhatABasicStringCannotHold) {
  struct Case {
    std::string_view value;
    std::string_view quoted;
  };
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

TEST(ConfigTextQuote, EveryQuotedValueParsesBackToItself) {
  std::string all_bytes;
  for (int c = 0; c < 0x80; ++c) all_bytes += static_cast<char>(c);
  const std::string values[] = {all_bytes, "\\\\\"\"", "\"\"\"", "x\\u0041", "é€😀"};
  for (const auto& value : values) {
    EXPECT_EQ(read_string_value(" " + quote_basic_string(value)), value);
  }
}

// The reader accepts bare true and false, and quoted words compared without case ("TRUE", 'yes',
// "off"). It also accepts numbers, where 0 and 0.0 read as false and 1 as true, and it ignores a
// trailing comment. A truncated word, a second token, an array or an empty value gives `nullopt`.
TEST(ConfigTextValues, ReadsBooleansAsTheLoaderConvertsThem) {
  struct Case {
    std::string_view value;
    std::optional<bool> result;
  };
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

TEST(ConfigTextValues, ReadsStringsBasicOrLiteral) {
  struct Case {
    std::string_view value;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {" \"high\"", "high"}, {" 'high'", "high"},       {" \"hi\\u0067h\" # low", "high"},
      {" 'a\\b'", "a\\b"},   {" \"high", std::nullopt}, {" high", std::nullopt},
      {" 3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_string_value(c.value), c.result) << c.value;
}

// A write passes when the new text parses, and also when the old text already failed to parse ("a
// = " is not valid TOML). Turning valid text into a duplicate key is refused. The error names the
// file, and its single cause gives the line of the parse failure.
TEST(ConfigTextCheck, RefusesToTurnValidTomlIntoInvalid) {
  const std::filesystem::path path = "/x/config.toml";
  EXPECT_TRUE(check_still_parses(path, "a = 1\n", "a = 2\n"));
  EXPECT_TRUE(check_still_parses(path, "a = \n", "a = \nb = \n"));
  EXPECT_TRUE(check_still_parses(path, "a = \n", "a = 1\n"));

  const auto refused = check_still_parses(path, "a = 1\n", "a = 1\na = 2\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Impossible d'ecrire /x/config.toml");
  ASSERT_EQ(refused.error().causes().size(), 1u);
  EXPECT_THAT(refused.error().causes()[0], HasSubstr("line 2"));
}

TEST(ConfigTextCheck, ParseErrorNamesThePlace) {
  EXPECT_EQ(toml_parse_error("a = 1\n"), std::nullopt);
  const auto message = toml_parse_error("a = 1\nb = \"x\n");
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, HasSubstr("TOML parse error at line 2, column"));
}

}  // namespace
}  // namespace zentrik::config_text
