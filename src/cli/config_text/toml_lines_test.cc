/*
 * Checks how split_lines cuts text into lines and marks continuations, and how classify_line gives
 * a line's kind, table, key and value.
 */
#include "cli/config_text/toml_lines.h"

#include <gtest/gtest.h>

namespace zentrik::config_text {
namespace {

// The texts of the lines, copied so they compare with plain strings.
std::vector<std::string> texts(std::string_view content) {
  std::vector<std::string> out;
  for (const Line& line : split_lines(content)) out.emplace_back(line.text);
  return out;
}

// The continuation flag of each line, in order.
std::vector<bool> continued(std::string_view content) {
  std::vector<bool> out;
  for (const Line& line : split_lines(content)) out.push_back(line.continued);
  return out;
}

TEST(TomlLinesSplit, CutsAtLineFeedsAndDropsCarriageReturnBeforeThem) {
  struct Case {
    std::string_view content;
    std::vector<std::string> lines;
  };
  // Only a carriage return directly before a line feed is dropped. A lone one inside a line, or at
  // the end of text without a line feed, stays, and "a\r\r\n" loses just one.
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

TEST(TomlLinesSplit, MarksLinesInsideMultiLineValues) {
  struct Case {
    std::string_view content;
    std::vector<bool> continued;
  };
  // Brackets nest by depth and only close the value at depth zero. Quotes and "#" stop brackets
  // inside strings or comments from counting. An escaped quote or two quotes do not close a
  // triple-quoted string, but up to two extra quotes after the closing three are taken in. Comment
  // lines and lines starting with "[" are never scanned.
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

TEST(TomlLinesClassify, ReadsHeadersAndKeysAsTheLoaderDoes) {
  struct Case {
    std::string_view line;
    LineKind kind;
    std::string table;
    std::string key;
    std::string_view value;
  };
  // Values keep the text after the "=" untrimmed, a trailing comment included. A line starting
  // with "[" that is not a clean header is kOtherHeader. A missing or unterminated key makes the
  // line kOther.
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
  // Each field is checked on its own, so a failure names both the field and the line.
  for (const auto& c : cases) {
    const LineInfo info = classify_line(c.line);
    EXPECT_EQ(info.kind, c.kind) << c.line;
    EXPECT_EQ(info.table, c.table) << c.line;
    EXPECT_EQ(info.key, c.key) << c.line;
    EXPECT_EQ(info.value, c.value) << c.line;
  }
}

}  // namespace
}  // namespace zentrik::config_text
