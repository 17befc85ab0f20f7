/*
 * Checks the strict JSON reader and its position helpers by running tables of texts through
 * parse_json or text_position in loops. Each text is compared with the value, the value kind, the
 * offsets or the exact message it should produce. The tables cover accepted documents, integer
 * kinds, and refusals reported by kind, line and column. They also cover the nesting cap, messages
 * that never quote the document, value offsets keyed by JSON pointer, and line and column
 * counting. Two corpus loops run every JSONTestSuite document, once as a whole document and once
 * as the value of a member that the shaped overload skips.
 */
#include "common/base/json_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/base/file_io.h"

namespace zentrik {
namespace {

using nlohmann::json;

// Every message has this shape: a fixed kind, then where. Nothing copied from the document.
const std::regex kMessageShape(R"(^[a-zA-Z0-9 `,:\]}-]+ at line \d+ column \d+$)");

// One input and the value it must parse to, shared by the plain and the shaped overloads.
struct AcceptCase {
  std::string text;
  json expected;
};

TEST(JsonReader, AcceptsWellFormedDocuments) {
  const AcceptCase cases[] = {
      {R"({"a":1})", json{{"a", 1}}},
      {" \t\r\n[1, -2, 3.5, true, false, null, \"x\"] \n",
       json::array({1, -2, 3.5, true, false, nullptr, "x"})},
      {"18446744073709551615", json(UINT64_MAX)},
      {"-9223372036854775808", json(INT64_MIN)},
      {"1e2", json(100.0)},
      {R"("\ud83d\ude00 \u00e9\n")", json("\xF0\x9F\x98\x80 \xC3\xA9\n")},
      {"\xEF\xBB\xBF{}", json::object()},
      {R"({"":{"":[]}})", json{{"", {{"", json::array()}}}}},
      {R"("a\u0000b")", json(std::string("a\0b", 3))},
      {"1e-400", json(0.0)},
  };
  for (const AcceptCase& c : cases) {
    const Result<json> parsed = parse_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(JsonReader, KeepsIntegerKinds) {
  struct Case {
    std::string text;
    json::value_t kind;
  };
  // The kind follows the spelling, not the value: "-0" has no fraction or exponent and comes back
  // unsigned 0, while "-0.0" is a float.
  const Case cases[] = {
      {"0", json::value_t::number_unsigned},
      {"42", json::value_t::number_unsigned},
      {"18446744073709551615", json::value_t::number_unsigned},
      {"-1", json::value_t::number_integer},
      {"-0", json::value_t::number_unsigned},  // zero, not a negative number
      {"1.0", json::value_t::number_float},
      {"1E2", json::value_t::number_float},
      {"-0.0", json::value_t::number_float},
  };
  for (const Case& c : cases) {
    const Result<json> parsed = parse_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->type(), c.kind) << c.text;
  }
}

struct RejectCase {
  std::string text;
  std::string message;
};

TEST(JsonReader, RejectsWithKindLineAndColumn) {
  // Columns point where the fault is found. For `{"a":1,"a":2}` the second "a" starts at byte 7,
  // which is column 8. "01" fails at column 2 because "0" is already a whole value. "tru" fails at
  // column 4, the end of input. In the C3 A9 ED A0 80 case the two-byte é counts as one column, so
  // the encoded surrogate is at column 3. A NUL after a complete value is reported as trailing
  // characters; inside a value it is reported as an unexpected NUL.
  const RejectCase cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {"   ", "unexpected end of input at line 1 column 4"},
      {R"({"a":1,"a":2})", "duplicate key at line 1 column 8"},
      {"{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate key at line 3 column 3"},
      {R"({"k\"":1,"k\"":2})", "duplicate key at line 1 column 10"},
      {R"({"x":{"a":1},"y":{"a":1,"b":{"c":0,"c":0}}})", "duplicate key at line 1 column 36"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {R"({"a":1}})", "trailing characters at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"01", "trailing characters at line 1 column 2"},
      {"[1]\n\n  ,", "trailing characters at line 3 column 3"},
      {"[1,]", "expected value at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"tru", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "expected object key at line 1 column 2"},
      {R"({"a":1,})", "expected object key at line 1 column 8"},
      {"[1,2", "unexpected end of input at line 1 column 5"},
      {"18446744073709551616", "number out of range at line 1 column 1"},
      {"[-9223372036854775809]", "number out of range at line 1 column 2"},
      {"[0, 1e999]", "number out of range at line 1 column 5"},
      {"-", "invalid number at line 1 column 2"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"\"a\x01\"", "unescaped control character in string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12")", "invalid unicode escape at line 1 column 6"},
      {R"("\ud800")", "unpaired surrogate in unicode escape at line 1 column 8"},
      {"\"abc", "unterminated string at line 1 column 5"},
      {"\"\xFF\"", "invalid UTF-8 at line 1 column 2"},
      {"{\"a\":\"b\"}\n\xC3", "invalid UTF-8 at line 2 column 1"},
      {"\"\xC3\xA9\xED\xA0\x80\"", "invalid UTF-8 at line 1 column 3"},
      {"\xEF\xBB\xBF", "unexpected end of input at line 1 column 2"},
      {"[1]\r\n2", "trailing characters at line 2 column 1"},
      {std::string("123\0", 4), "trailing characters at line 1 column 4"},
      {std::string("{}\0{}", 5), "trailing characters at line 1 column 3"},
      {std::string("[1,\0]", 5), "unexpected NUL character at line 1 column 4"},
      {std::string("\0", 1), "unexpected NUL character at line 1 column 1"},
      {R"(["a" "b\"c"])", "expected `,` or `]` at line 1 column 6"},
      {"[1 true]", "expected `,` or `]` at line 1 column 4"},
      {"[1 false]", "expected `,` or `]` at line 1 column 4"},
      {"[1 null]", "expected `,` or `]` at line 1 column 4"},
      {"[1 -2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1}\n  {}", "trailing characters at line 2 column 3"},
  };
  for (const RejectCase& c : cases) {
    const Result<json> parsed = parse_json(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

// Exactly kMaxNesting levels pass, and the first bracket past the limit is the one reported.
TEST(JsonReader, LimitsNesting) {
  const std::string deepest = std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']');
  EXPECT_TRUE(parse_json(deepest).has_value());

  const std::string too_deep = std::string(kMaxNesting + 1, '[');
  const Result<json> parsed = parse_json(too_deep);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message(), "nesting too deep at line 1 column 129");

  // Each `{"a":` is five bytes, so column 641 is the same depth as column 129 for brackets. The
  // 100000 levels show the reader stops at the limit instead of descending through all of them.
  std::string objects;
  for (size_t i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_json(objects).error().message(), "nesting too deep at line 1 column 641");
}

// Each document fails at a different point next to the secret: a control character, end of input,
// a bare word, a duplicate key, trailing text, a bad escape and an oversized number.
TEST(JsonReader, NeverQuotesTheDocument) {
  const std::string secret = "s3cr3t-api-key";
  const std::string documents[] = {
      "{\"api_key\": \"" + secret + "\x01\"}",
      "{\"api_key\": \"" + secret + "\"",
      "{\"api_key\": " + secret + "}",
      "{\"" + secret + "\": 1, \"" + secret + "\": 2}",
      "{\"api_key\": \"" + secret + "\"} " + secret,
      "{\"api_key\": \"" + secret + "\\q\"}",
      "[1e999" + secret + "]",
  };
  for (const std::string& text : documents) {
    const Result<json> parsed = parse_json(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // Searching for only the first four characters also catches a message that quotes a cut-off
    // part of the secret.
    EXPECT_EQ(parsed.error().message().find("s3cr"), std::string::npos) << parsed.error().message();
    EXPECT_TRUE(std::regex_match(parsed.error().message(), kMessageShape))
        << parsed.error().message();
  }
}

// The key "d/e~" must appear as "/d~1e~0": "~" becomes "~0" and "/" becomes "~1". The escaped
// quote in "x\"y" checks that offsets survive escapes.
TEST(JsonReader, ReportsWhereEachValueStarts) {
  const std::string text =
      "{\"a\": [1, \"x\\\"y\", {\"b\": null}], \"c\": -0, \"d/e~\": 2.5e3,\n \"f\": true}";
  JsonValueOffsets offsets;
  ASSERT_TRUE(parse_json(text, &offsets).has_value());
  const std::pair<std::string, std::string> expected[] = {
      {"", "{\"a\""},      {"/a", "[1,"},        {"/a/0", "1,"},
      {"/a/1", "\"x\\\""}, {"/a/2", "{\"b\""},   {"/a/2/b", "null"},
      {"/c", "-0"},        {"/d~1e~0", "2.5e3"}, {"/f", "true}"},
  };
  // Comparing the count makes sure no entry exists beyond the nine values, for example one for a
  // key.
  ASSERT_EQ(offsets.size(), std::size(expected));
  for (const auto& [pointer, starts_with] : expected) {
    ASSERT_TRUE(offsets.contains(pointer)) << pointer;
    EXPECT_EQ(text.substr(offsets[pointer], starts_with.size()), starts_with) << pointer;
  }

  // The same map is reused below, so each check reads only the one pointer it expects. The root of
  // "  -12 " starts at the minus sign, offset 2. In "[-7,18446744073709551615 ]" the second
  // element starts at offset 4, just past the comma.
  ASSERT_TRUE(parse_json("  -12 ", &offsets).has_value());
  EXPECT_EQ(offsets.at(""), 2u);
  ASSERT_TRUE(parse_json("[7]", &offsets).has_value());
  EXPECT_EQ(offsets.at("/0"), 1u);
  ASSERT_TRUE(parse_json("[-7,18446744073709551615 ]", &offsets).has_value());
  EXPECT_EQ(offsets.at("/1"), 4u);
}

TEST(TextPosition, CountsLinesAndCodePoints) {
  struct Case {
    std::string text;
    size_t offset;
    size_t line;
    size_t column;
  };
  const Case cases[] = {
      {"", 0, 1, 1},
      {"abc", 2, 1, 3},
      {"abc", 99, 1, 4},
      {"a\nb", 2, 2, 1},
      {"a\r\nb", 3, 2, 1},
      {"a\rb", 2, 2, 1},
      {"a\r\n\r\nb", 5, 3, 1},
      {"\xC3\xA9\xC3\xA9x", 4, 1, 3},
      {"\xF0\x9F\x98\x80x", 4, 1, 2},
      {"\xFF\xFEx", 2, 1, 3},
  };
  for (const Case& c : cases) {
    const TextPosition position = text_position(c.text, c.offset);
    EXPECT_EQ(position.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(position.column, c.column) << c.text << " @" << c.offset;
  }
  EXPECT_EQ(describe_position("a\nbc", 3), "line 2 column 2");
}

// The JSONTestSuite parsing corpus: y_ must be accepted, n_ rejected, i_ may go either way but
// must come back with a value or a well-formed error. The tool refuses repeated keys (which value
// would win is not something a configuration should leave open), so the two y_ documents that
// repeat a key are the expected exceptions.
TEST(JsonReader, JsonTestSuiteCorpus) {
  // ZENTRIK_CORPORA_DIR must name a directory that holds JSONTestSuite/test_parsing.
  const std::filesystem::path dir =
      std::filesystem::path(ZENTRIK_CORPORA_DIR) / "JSONTestSuite" / "test_parsing";
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const Result<std::string> content = read_file(entry.path());
    ASSERT_TRUE(content.has_value()) << name;
    const Result<json> parsed = parse_json(*content);
    ++seen;
    // Both files repeat a key, which this reader refuses even though the suite marks them as
    // valid.
    if (name == "y_object_duplicated_key.json" ||
        name == "y_object_duplicated_key_and_value.json") {
      ASSERT_FALSE(parsed.has_value()) << name;
      EXPECT_EQ(parsed.error().message(), "duplicate key at line 1 column 10");
    } else if (name.starts_with("y_")) {
      EXPECT_TRUE(parsed.has_value()) << name << ": " << parsed.error().message();
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(parsed.has_value()) << name;
    }
    // Files starting with i_ and any other prefix are not held to either verdict; a refusal from
    // them must still fit the message shape.
    if (!parsed.has_value()) {
      EXPECT_TRUE(std::regex_match(parsed.error().message(), kMessageShape))
          << name << ": " << parsed.error().message();
    }
  }
  // Requiring at least one file keeps an empty or mistaken directory from passing without testing
  // anything.
  EXPECT_GT(seen, 0u);
}

// A reader that takes "a", "b" with its "x", and "items" with each object's "id".
constexpr JsonMember kInner[] = {{"x"}};
constexpr JsonShape kInnerShape{kInner};
constexpr JsonMember kItem[] = {{"id"}};
constexpr JsonShape kItemShape{kItem};
constexpr JsonMember kTop[] = {{"a"}, {"b", &kInnerShape}, {"items", &kItemShape}, {"whole"}};
constexpr JsonShape kTopShape{kTop};

// Unlisted "z" may repeat, hold huge numbers or nest 1000 deep, and it is never built. Listed "a"
// keeps its strict reading, so "-0" becomes unsigned 0. In "items" the non-object 7 is kept as it
// is.
TEST(JsonReaderShaped, TakesListedMembersAndSkipsTheRest) {
  const AcceptCase cases[] = {
      {R"({"a":1,"z":2,"z":3})", json{{"a", 1}}},
      {R"({"z":{"q":1,"q":2},"a":"v"})", json{{"a", "v"}}},
      {R"({"z":123456789012345678901234567890,"y":-1e999999,"w":[1e400,0.5E-99999]})",
       json::object()},
      {R"({"z":"1e999","a":"12345678901234567890123"})", json{{"a", "12345678901234567890123"}}},
      {R"({"z":"\"[1e999]\\","a":2})", json{{"a", 2}}},
      {R"({"b":{"x":true,"y":1e999,"y":2}})", json{{"b", {{"x", true}}}}},
      {R"({"items":[{"id":"1","n":1,"n":2},{"id":"2"},7]})",
       json{{"items", json::array({{{"id", "1"}}, {{"id", "2"}}, 7})}}},
      {R"({"whole":{"p":1,"q":[2]}})", json{{"whole", {{"p", 1}, {"q", {2}}}}}},
      {"{\"z\":" + std::string(1000, '[') + std::string(1000, ']') + ",\"a\":-0}", json{{"a", 0u}}},
  };
  for (const AcceptCase& c : cases) {
    const Result<json> parsed = parse_json(c.text, kTopShape);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }

  // Listed members, including those inside "b", inside each "items" object and inside the unshaped
  // "whole", still refuse duplicates and numbers out of range. In `{"z":01}` the value ends at
  // "0", so the "1" at column 7 is where a comma or brace was expected.
  const RejectCase rejected[] = {
      {R"({"a":1,"a":1})", "duplicate key at line 1 column 8"},
      {R"({"b":{"x":1,"x":2}})", "duplicate key at line 1 column 13"},
      {R"({"items":[{"id":"1","id":"1"}]})", "duplicate key at line 1 column 21"},
      {R"({"whole":{"p":1,"p":1}})", "duplicate key at line 1 column 17"},
      {R"({"a":1e999})", "number out of range at line 1 column 6"},
      {R"({"a":18446744073709551616})", "number out of range at line 1 column 6"},
      // What is skipped is still checked as JSON.
      {R"({"z":[1,]})", "expected value at line 1 column 9"},
      {R"({"z":01})", "expected `,` or `}` at line 1 column 7"},
      {R"({"z":1.})", "invalid number at line 1 column 8"},
      {R"({"z":-})", "invalid number at line 1 column 7"},
      {R"({"z":"\q"})", "invalid escape at line 1 column 8"},
      {"{\"z\":\"\xFF\"}", "invalid UTF-8 at line 1 column 7"},
      {R"({"z":1e5 x})", "expected value at line 1 column 10"},
      {R"({"z":1} 1)", "trailing characters at line 1 column 9"},
  };
  for (const RejectCase& c : rejected) {
    const Result<json> parsed = parse_json(c.text, kTopShape);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

// Every corpus document as the value of a member that is skipped: valid JSON is accepted whatever
// its numbers and names, invalid JSON is still refused.
TEST(JsonReaderShaped, SkippedValuesKeepTheVerdictOnSyntax) {
  const std::filesystem::path dir =
      std::filesystem::path(ZENTRIK_CORPORA_DIR) / "JSONTestSuite" / "test_parsing";
  // An empty shape takes no member, so every accepted document must come back as an empty object.
  constexpr JsonShape kNothing{};
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const Result<std::string> content = read_file(entry.path());
    ASSERT_TRUE(content.has_value()) << name;
    // A byte order mark belongs at the start of a text, not inside a value.
    if (content->starts_with("\xEF\xBB\xBF")) continue;
    const Result<json> parsed = parse_json("{\"skipped\": " + *content + "\n}", kNothing);
    // The i_number files must pass here because skipped numbers of any size are accepted. The
    // other i_ files are not checked, and the y_ files with duplicated keys pass because their
    // keys are skipped.
    if (name.starts_with("y_") || name.starts_with("i_number")) {
      EXPECT_TRUE(parsed.has_value()) << name << ": " << parsed.error().message();
      if (parsed) {
        EXPECT_EQ(*parsed, json::object()) << name;
      }
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(parsed.has_value()) << name;
    }
  }
}

}  // namespace
}  // namespace zentrik
