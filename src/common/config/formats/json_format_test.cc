/*
 * Table-driven tests of parse_json_config. One test checks that valid documents render to the
 * expected text and keep the given origin on every node. The other checks that invalid documents
 * fail with the reader's exact message and position. In the rendered form a trailing `f` marks a
 * double and `u` a uint64_t.
 */
#include "common/config/formats/json_format.h"

#include <gtest/gtest.h>

#include "format_test_util.h"

namespace zentrik::config {
namespace {

using testing::all_origins_are;
using testing::render;

TEST(JsonConfig, MapsEveryJsonTypeOntoTheTree) {
  struct Case {
    std::string text;
    std::string tree;
  };
  // The integer cases straddle the signed limit: 9223372036854775807 stays signed and one more
  // turns unsigned. `-0` is the integer 0 and `2.0` stays a double. Object keys come out sorted,
  // and keys that differ only in case stay distinct.
  const Case cases[] = {
      {R"({"sender": {"batch_size": 100, "verify_tls": false, "server_url": "https://x"}})",
       R"({"sender":{"batch_size":100,"server_url":"https://x","verify_tls":false}})"},
      {R"([1, -1, 1.5, 1e2, null, "a", [], {}])", R"([1,-1,1.5f,100f,null,"a",[],{}])"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808u"},
      {"18446744073709551615", "18446744073709551615u"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-0", "0"},
      {"2.0", "2f"},
      {R"({"A": 1, "a": 2})", R"({"A":1,"a":2})"},
  };
  for (const Case& c : cases) {
    const Result<ConfigValue> tree = parse_json_config(c.text, "config.json");
    ASSERT_TRUE(tree.has_value()) << c.text << ": " << tree.error().message();
    EXPECT_EQ(render(*tree), c.tree) << c.text;
    EXPECT_TRUE(all_origins_are(*tree, "config.json")) << c.text;
  }
}

TEST(JsonConfig, FailsWithTheStrictReadersMessage) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Comments are not JSON, so `// comment` fails at its first character. Error columns point at
  // the offending token, such as the second `api_key`.
  const Case cases[] = {
      {"{\"sender\": {\"api_key\": \"a\",\n  \"api_key\": \"b\"}}",
       "duplicate key at line 2 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[18446744073709551616]", "number out of range at line 1 column 2"},
      {"{\"a\": \"\xC0\xAF\"}", "invalid UTF-8 at line 1 column 8"},
      {"{\"a\": 1,}", "expected object key at line 1 column 9"},
      {"", "unexpected end of input at line 1 column 1"},
      {"// comment\n{}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    const Result<ConfigValue> tree = parse_json_config(c.text, "config.json");
    ASSERT_FALSE(tree.has_value()) << c.text;
    EXPECT_EQ(tree.error().message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace zentrik::config
