/*
 * Checks table_entries and rewrite_table against small TOML texts, with each case named for the
 * rule it shows.
 */
#include "cli/config_text/table_rewrite.h"

#include <gtest/gtest.h>

#include <array>

namespace zentrik::config_text {
namespace {

// Only three key lines fall in [a]. "enabled = 0" comes before every header, and "x = 9" continues
// the list value. [a.b] and [[a]] are other tables, while "[ A ]" matches once it is lower-cased.
TEST(TableRewriteEntries, GivesTheKeysOfEveryOccurrenceOfTheTable) {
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
  // The value keeps the blank after the "=" as written.
  EXPECT_EQ(entries[0].value, " 1");
  EXPECT_EQ(entries[1].key, "list");
  // The key is lower-cased, while the value keeps its text.
  EXPECT_EQ(entries[2].key, "other");
  EXPECT_EQ(entries[2].value, " 4");
}

// Rewrites of a two-key table "t.u" with keys a and b, as input and expected output.
TEST(TableRewrite, ReplacesAddsAndKeepsLines) {
  const std::array<KeySetting, 2> keys = {KeySetting{"a", "1"}, KeySetting{"b", "2"}};
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // In the loose-header case, the carriage returns disappear from every output line, unmatched
  // lines included, because each output line ends with a bare line feed. In the unterminated case,
  // split_lines leaves every line standing alone, so "b = 0" is replaced and "z = 1" is kept.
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
  // The table name is passed in lower case, as split_dotted needs for a match.
  for (const auto& c : cases) EXPECT_EQ(rewrite_table(c.in, "t.u", keys), c.out) << c.name;
}

}  // namespace
}  // namespace zentrik::config_text
