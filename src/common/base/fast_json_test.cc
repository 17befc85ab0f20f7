#include "common/base/fast_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/file_io.h"
#include "common/base/json_reader.h"

namespace zentrik {
namespace {

using nlohmann::json;

// The fast reader must take exactly what parse_json takes (a byte order mark aside): the same
// JSONTestSuite documents, including the implementation-defined ones.
TEST(FastJson, AgreesWithTheStrictReaderOnTheJsonTestSuite) {
  const std::filesystem::path dir =
      std::filesystem::path(ZENTRIK_CORPORA_DIR) / "JSONTestSuite" / "test_parsing";
  FastJsonParser parser;
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const Result<std::string> content = read_file(entry.path());
    ASSERT_TRUE(content.has_value()) << name;
    const bool strict = parse_json(*content).has_value();
    const bool fast = parser.parse(*content).has_value();
    ++seen;
    if (content->starts_with("\xEF\xBB\xBF")) {
      EXPECT_FALSE(fast) << name;
    } else {
      EXPECT_EQ(fast, strict) << name;
    }
  }
  EXPECT_GT(seen, 250u);
}

TEST(FastJson, RefusesWhatTheStrictReaderRefuses) {
  FastJsonParser parser;
  const std::string refused[] = {
      "",
      "   ",
      R"({"a":1,"a":2})",
      R"({"k\"":1,"k\"":2})",
      R"({"a":1,"\u0061":2})",
      R"({"x":{"a":1},"y":{"a":1,"b":{"c":0,"c":0}}})",
      R"([{"a":1},[{"b":[{"c":0,"d":1,"c":2}]}]])",
      R"({"a":1} x)",
      "1 2",
      "{}{}",
      "[1,]",
      "tru",
      "18446744073709551616",
      "[-9223372036854775809]",
      "[0, 1e999]",
      "\"a\x01\"",
      R"("\x")",
      R"("\ud800")",
      R"("\udc00\ud800")",
      "\"\xFF\"",
      "\"\xC3\xA9\xED\xA0\x80\"",
      "\"\xC0\xAF\"",
      "\"\xF4\x90\x80\x80\"",
      "{\"a\":\"b\"}\n\xC3",
      std::string("123\0", 4),
      std::string("{}\0{}", 5),
      std::string("\0", 1),
      std::string(kMaxNesting + 1, '[') + std::string(kMaxNesting + 1, ']'),
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(parser.parse(text).has_value()) << text;
    EXPECT_FALSE(parse_json(text).has_value()) << text;
  }
  // A line is not a file: its byte order mark is no white space.
  EXPECT_TRUE(parse_json("\xEF\xBB\xBF{}").has_value());
  EXPECT_FALSE(parser.parse("\xEF\xBB\xBF{}").has_value());
}

TEST(FastJson, RefusesARepeatedKeyAmongManyAndAtAnyDepth) {
  FastJsonParser parser;
  std::string wide = "{";
  for (int i = 0; i < 100; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(parser.parse(wide + "\"last\":0}").has_value());
  EXPECT_FALSE(parser.parse(wide + "\"k57\":0}").has_value());

  std::string deep;
  for (size_t i = 1; i < kMaxNesting; ++i) deep += "{\"a\":";
  const std::string close(kMaxNesting - 1, '}');
  EXPECT_TRUE(parser.parse(deep + "{\"b\":1,\"c\":2}" + close).has_value());
  EXPECT_FALSE(parser.parse(deep + "{\"b\":1,\"b\":2}" + close).has_value());
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(parser.parse(R"([{"a":1},{"a":2},{"b":{"a":3}}])").has_value());
}

// Keys are compared by their first and last eight bytes and size, and by a filter of 256 bits per
// object: keys alike in those, keys after nested values, and objects with more keys than the
// filter has bits must still be told apart exactly.
TEST(FastJson, TellsKeysApartExactlyWhateverTheirPrints) {
  FastJsonParser parser;
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({"":1,"a":2})", true},
      {R"({"":1,"":2})", false},
      {R"({"abcdefgh1":1,"abcdefgh2":2})", true},
      {R"({"abcdefgh1":1,"abcdefgh1":2})", false},
      {R"({"abcdefgh":1,"abcdefgh ":2})", true},
      {R"({"abcdefghXijklmnop":1,"abcdefghYijklmnop":2})", true},
      {R"({"abcdefghXijklmnop":1,"abcdefghXijklmnop":2})", false},
      {R"({"abcdefghXijklmnop":1,"abcdefghijklmnop":2})", true},
      {R"({"a":{"b":1,"c":[1,{"a":2}]},"d":1.5,"e":-1,"f":18446744073709551615,"g":"a","a":0})",
       false},
      {R"({"a":{"b":1,"c":[1,{"a":2}]},"d":1.5,"e":-1,"f":18446744073709551615,"g":"a","h":0})",
       true},
      {R"({"a":[],"b":{},"a":null})", false},
      {R"({"x":{"a":1,"b":{"a":2},"c":[{"a":3}],"b":4}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parser.parse(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(parse_json(c.text).has_value(), c.valid) << c.text;
  }
  // Many keys: the filter fills up, and every key is then compared with those before it.
  std::string many = "{";
  for (int i = 0; i < 500; ++i) {
    many += "\"key number " + std::to_string(i) + " of the object\":[" + std::to_string(i) + "],";
  }
  EXPECT_TRUE(parser.parse(many + "\"end\":0}").has_value());
  for (const int repeated : {0, 63, 64, 499}) {
    EXPECT_FALSE(
        parser.parse(many + "\"key number " + std::to_string(repeated) + " of the object\":0}")
            .has_value())
        << repeated;
  }
}

// An object of a quarter of a million keys alike in their first bytes: each key is still told
// apart from all those before it without comparing it with each (which would take hours).
TEST(FastJson, ReadsAHugeObjectWithoutComparingEveryPairOfKeys) {
  std::string huge = "{";
  for (int i = 0; i < 250000; ++i) huge += "\"a long common prefix " + std::to_string(i) + "\":0,";
  FastJsonParser parser;
  EXPECT_TRUE(parser.parse(huge + "\"end\":0}").has_value());
  EXPECT_FALSE(parser.parse(huge + "\"a long common prefix 77\":0}").has_value());
}

TEST(FastJson, LimitsNestingAsTheStrictReaderDoes) {
  FastJsonParser parser;
  for (const size_t depth : {kMaxNesting, kMaxNesting + 1}) {
    std::string objects;
    for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "0" + std::string(depth, '}');
    std::string mixed;
    for (size_t i = 0; i < depth; ++i) mixed += i % 2 == 0 ? "[" : "{\"k\":";
    mixed += "0";
    for (size_t i = depth; i-- > 0;) mixed += i % 2 == 0 ? "]" : "}";
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    for (const std::string& text : {objects, mixed, arrays}) {
      EXPECT_EQ(parse_json(text).has_value(), depth == kMaxNesting) << text;
      EXPECT_EQ(parser.parse(text).has_value(), depth == kMaxNesting) << text;
    }
  }
}

TEST(FastJson, ReadsValuesAsTheStrictReaderDoes) {
  const std::string text =
      R"( {"s":"\ud83d\ude00 \u00e9\n\"\\\/\b\f\r\t","n":[0,42,-7,18446744073709551615,1.5,1E2],)"
      R"("b":[true,false,null],"o":{"":{"x":[]}},"\u006b":-0 , "e":"\u0000"} )";
  FastJsonParser parser;
  const auto fast = parser.parse(text);
  ASSERT_TRUE(fast.has_value()) << fast.error().message();
  const json strict = *parse_json(text);
  ASSERT_EQ(parser.root_members().size(), strict.size());
  for (const JsonValue& member : parser.root_members()) {
    const std::string key(member.key);
    ASSERT_TRUE(strict.contains(key)) << key;
    // The value as written reads as the strict reader read it, kinds of numbers included.
    const json written = *parse_json(member.json);
    EXPECT_EQ(written, strict[key]) << key;
    EXPECT_EQ(written.type(), strict[key].type()) << key;
    if (strict[key].is_string()) {
      EXPECT_EQ(member.string(), strict[key].get<std::string>()) << key;
    }
  }
  EXPECT_EQ(parser.root().type, '{');
  EXPECT_EQ(parser.root().json, std::string_view(text).substr(1, text.size() - 2));
}

TEST(FastJson, ReadsOnlyTheGivenBytes) {
  const std::string buffer = std::string(R"({"a":1})") + "\n{\"b\":" + std::string(80, ' ');
  FastJsonParser parser;
  ASSERT_TRUE(parser.parse(std::string_view(buffer).substr(0, 7)).has_value());
  ASSERT_EQ(parser.root_members().size(), 1u);
  EXPECT_EQ(parser.root_members()[0].unsigned_integer(), 1u);
  EXPECT_FALSE(parser.parse(std::string_view(buffer).substr(8, 5)).has_value());
  // Strings and numbers cut at the end of the text.
  for (const std::string_view cut : {R"(["abcdefghijklmnop)", R"("\u12)", R"("\ud83d\ude0)", "12e",
                                     "-", "[1.", "tru", "\"\xC3", "\"\xE2\x82", "\"\xF0\x9F\x98"}) {
    const std::string copy(cut);
    EXPECT_FALSE(parser.parse(copy).has_value()) << copy;
  }
}

TEST(FastJson, ReadsADocumentLargerThanItsBuffersThenSmallOnesAgain) {
  FastJsonParser parser;
  std::string big = "{\"k\":\"\\u00e9" + std::string(3 << 20, 'x') + "\"";
  for (int i = 0; i < 10000; ++i) big += ",\"k" + std::to_string(i) + "\":0";
  big += "}";
  ASSERT_TRUE(parser.parse(big).has_value());
  EXPECT_EQ(parser.root_members().size(), 10001u);
  EXPECT_EQ(parser.root_members()[0].text.size(), (size_t{3} << 20) + 2);
  EXPECT_TRUE(parser.parse(R"({"small":true})").has_value());
  EXPECT_FALSE(parser.parse(R"({"small":true,"small":false})").has_value());
}

TEST(FastJson, ListsTheMembersOfARootObject) {
  FastJsonParser parser;
  ASSERT_TRUE(parser
                  .parse(R"({"s":"t\u00e9","neg":-1,"big":18446744073709551615,"small":7,)"
                         R"("d":1.5,"n":null,"b":true,"o":{"s":"inner","x":[{"s":1}]},"a":[1]})")
                  .has_value());
  struct Expected {
    std::string_view key;
    char type;
    std::optional<uint64_t> integer;
    std::optional<std::string_view> text;
  };
  const Expected expected[] = {
      {"s", '"', std::nullopt, "t\xC3\xA9"},  {"neg", 'l', std::nullopt, std::nullopt},
      {"big", 'u', UINT64_MAX, std::nullopt}, {"small", 'l', 7, std::nullopt},
      {"d", 'd', std::nullopt, std::nullopt}, {"n", 'n', std::nullopt, std::nullopt},
      {"b", 't', std::nullopt, std::nullopt}, {"o", '{', std::nullopt, std::nullopt},
      {"a", '[', std::nullopt, std::nullopt},
  };
  const auto& members = parser.root_members();
  ASSERT_EQ(members.size(), std::size(expected));
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].key, expected[i].key);
    EXPECT_EQ(members[i].type, expected[i].type) << expected[i].key;
    EXPECT_EQ(members[i].unsigned_integer(), expected[i].integer) << expected[i].key;
    EXPECT_EQ(members[i].string(), expected[i].text) << expected[i].key;
  }
  ASSERT_TRUE(parser.parse(R"([{"a":1}])").has_value());
  EXPECT_TRUE(parser.root_members().empty());
}

TEST(FastJson, TakesUnsignedIntegersOnly) {
  FastJsonParser parser;
  struct Case {
    std::string text;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"4624", 4624},
      {"18446744073709551615", UINT64_MAX},
      {"9223372036854775808", uint64_t{1} << 63},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
      {"\"4624\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(parser.parse(c.text).has_value()) << c.text;
    EXPECT_EQ(parser.root().unsigned_integer(), c.value) << c.text;
  }
}

// Random edits of valid documents, near the faults a reader can miss: the fast reader takes a text
// exactly when the strict one does, and reads the root members as it does.
TEST(FastJson, AgreesWithTheStrictReaderOnRandomEdits) {
  const std::string seeds[] = {
      R"({"@timestamp":"2026-01-01T00:00:00Z","rule.severity":"high","count":12,"x":[1,-2.5e3,true]})",
      R"({"a":{"b":{"c":[null,false,{"d":"\u00e9\ud83d\ude00"}]}},"e":18446744073709551615})",
      "[0,-0,1E308,1e-400,-9223372036854775808,\"t\\tab\",\"caf\xC3\xA9 \xE2\x82\xAC "
      "\xF0\x9F\x98\x80\"]",
      R"({"k":"v","K":"v","kk":{"k":1},"\u006b\u006b2":"\"\\\/"} )",
      R"( "just a string with an escape\n and some more text" )",
  };
  const std::string alphabet =
      std::string("{}[]:,\"\\ -+.eE0129tfnulbr/\t\n\r\x01\x7F\x80\xBF\xC3\xA9\xED\xF0\xF4") +
      std::string(1, '\0');
  std::mt19937_64 random(20261213);
  FastJsonParser parser;
  size_t accepted = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text = seeds[random() % std::size(seeds)];
    for (uint64_t edits = 1 + random() % 3; edits > 0; --edits) {
      const size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
          break;
      }
    }
    const auto strict = parse_json(text);
    const auto fast = parser.parse(text);
    ASSERT_EQ(fast.has_value(), strict.has_value()) << testing::PrintToString(text);
    if (!fast) continue;
    ++accepted;
    if (!strict->is_object()) continue;
    ASSERT_EQ(parser.root_members().size(), strict->size()) << testing::PrintToString(text);
    for (const JsonValue& member : parser.root_members()) {
      const json& value = strict->at(std::string(member.key));
      EXPECT_EQ(*parse_json(member.json), value) << testing::PrintToString(text);
      if (value.is_string()) {
        EXPECT_EQ(member.string(), value.get<std::string>());
      }
      if (value.is_number_unsigned()) {
        EXPECT_EQ(member.unsigned_integer(), value.get<uint64_t>());
      }
    }
  }
  // The edits leave enough documents valid for the comparison of values to mean something.
  EXPECT_GT(accepted, 1000u);
}

// A text of `size` bytes drawn from `common`, with one byte in `rare_one_in` drawn from `rare`.
std::string random_text(std::mt19937_64& random, size_t size, std::string_view common,
                        std::string_view rare, unsigned rare_one_in) {
  std::string text(size, ' ');
  for (char& c : text) {
    c = random() % rare_one_in == 0 ? rare[random() % rare.size()]
                                    : common[random() % common.size()];
  }
  return text;
}

// The maps of `text` read byte by byte, a bit per byte in words of 64: the '"' that start or end
// strings (escaped ones left out), the backslashes, the stops (bytes below 0x20 or beyond 0x7F);
// `quotes` and `stops` get one more bit just past the end. Also whether the byte at `cut` is
// escaped by a backslash before it.
struct ByteReading {
  std::vector<uint64_t> quotes;
  std::vector<uint64_t> backslashes;
  std::vector<uint64_t> stops;
  bool printable = true;
  bool escaped_at_cut = false;
};

ByteReading read_byte_by_byte(std::string_view text, size_t cut) {
  const size_t words = text.size() / 64 + 1;
  ByteReading reading{std::vector<uint64_t>(words, 0), std::vector<uint64_t>(words, 0),
                      std::vector<uint64_t>(words, 0)};
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == cut) reading.escaped_at_cut = escaped;
    const auto c = static_cast<unsigned char>(text[i]);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (c < 0x20 || c >= 0x80) {
      reading.stops[i / 64] |= bit;
      reading.printable = false;
    }
    if (c == '\\') reading.backslashes[i / 64] |= bit;
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      reading.quotes[i / 64] |= bit;
    }
  }
  if (cut == text.size()) reading.escaped_at_cut = escaped;
  reading.quotes[text.size() / 64] |= uint64_t{1} << (text.size() % 64);
  reading.stops[text.size() / 64] |= uint64_t{1} << (text.size() % 64);
  return reading;
}

// The string map of plain documents, at every vector width this processor has, against a reading
// byte by byte: escapes of any length, wherever the 64-byte blocks cut them.
TEST(FastJson, MapsStringsTheSameAtEveryVectorWidth) {
  std::mt19937_64 random(64);
  const std::string rare = std::string("\x01\t\n\x7F\x80\xC3\xFF") + std::string(1, '\0');
  size_t widths_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(random, random() % 300, "\"\"\\\\\\ a:{", rare, 400);
    const size_t words = text.size() / 64 + 1;
    const ByteReading expected = read_byte_by_byte(text, 0);
    const bool any_backslash = text.find('\\') != std::string::npos;
    for (const unsigned bits : {64u, 128u, 256u, 512u}) {
      std::vector<uint64_t> got_quotes(words, ~uint64_t{0});
      std::vector<uint64_t> got_backslashes(words, ~uint64_t{0});
      const auto marks =
          fast_json_detail::map_text_with(bits, text, got_quotes.data(), got_backslashes.data());
      if (!marks) continue;
      if (round == 0) ++widths_seen;
      ASSERT_EQ(marks->printable, expected.printable)
          << bits << " " << testing::PrintToString(text);
      if (!expected.printable) continue;
      EXPECT_EQ(marks->backslashes, any_backslash) << bits;
      EXPECT_EQ(got_quotes, expected.quotes) << bits << " " << testing::PrintToString(text);
      EXPECT_EQ(got_backslashes, expected.backslashes)
          << bits << " " << testing::PrintToString(text);
    }
  }
  EXPECT_GE(widths_seen, 1u);  // the portable one at least
}

// The map of lines, at every vector width this processor has and cut into pieces anywhere at a
// word boundary, against a reading byte by byte: stops, quotes with the stops, backslashes, and
// the escape carried from piece to piece.
TEST(FastJson, MapsLinesTheSameAtEveryVectorWidthAndPiece) {
  std::mt19937_64 random(65);
  const std::string rare = std::string("\x01\t\n\r\x7F\x80\xC3\xFF") + std::string(1, '\0');
  size_t widths_seen = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(random, random() % 400, "\"\"\\\\\\ a:{", rare, 20);
    const size_t words = text.size() / 64 + 1;
    // Cut into two pieces at a word boundary.
    const size_t cut = std::min<size_t>(random() % 5 * 64, text.size() / 64 * 64);
    const ByteReading expected = read_byte_by_byte(text, cut);
    std::vector<uint64_t> quotes_and_stops(words);
    for (size_t i = 0; i < words; ++i) quotes_and_stops[i] = expected.quotes[i] | expected.stops[i];
    for (const unsigned bits : {64u, 128u, 256u, 512u}) {
      std::vector<uint64_t> got_quotes(words, ~uint64_t{0});
      std::vector<uint64_t> got_backslashes(words, ~uint64_t{0});
      std::vector<uint64_t> got_stops(words, ~uint64_t{0});
      const auto carried = fast_json_detail::map_lines_with(
          bits, std::string_view(text).substr(0, cut), false, got_quotes.data(),
          got_backslashes.data(), got_stops.data());
      if (!carried) continue;
      if (round == 0) ++widths_seen;
      ASSERT_EQ(*carried, expected.escaped_at_cut)
          << bits << " " << testing::PrintToString(text) << cut;
      const auto rest = fast_json_detail::map_lines_with(
          bits, std::string_view(text).substr(cut), *carried, got_quotes.data() + cut / 64,
          got_backslashes.data() + cut / 64, got_stops.data() + cut / 64);
      ASSERT_TRUE(rest.has_value());
      EXPECT_EQ(got_stops, expected.stops) << bits << " " << testing::PrintToString(text);
      EXPECT_EQ(got_quotes, quotes_and_stops)
          << bits << " " << testing::PrintToString(text) << " " << cut;
      EXPECT_EQ(got_backslashes, expected.backslashes)
          << bits << " " << testing::PrintToString(text);
    }
  }
  EXPECT_GE(widths_seen, 1u);  // the portable one at least
}

// Escaped quotes and backslashes placed across the first block boundary: the fast reader reads
// each string as the strict one does.
TEST(FastJson, ReadsEscapesWhereverBlocksCutThem) {
  const std::string escapes[] = {R"(\")",           R"(\\)",  R"(\\\")", R"(\\\\)", R"(\u0022)",
                                 R"(\ud83d\ude00)", R"(\\")", R"(\x)",   R"(\u00)", R"(\ud83d")"};
  FastJsonParser parser;
  for (size_t pad = 50; pad < 70; ++pad) {
    for (const std::string& escape : escapes) {
      const std::string text = R"({"k":")" + std::string(pad, 'x') + escape + R"(y","n":1})";
      const auto strict = parse_json(text);
      ASSERT_EQ(parser.parse(text).has_value(), strict.has_value()) << text;
      if (!strict) continue;
      ASSERT_EQ(parser.root_members().size(), 2u) << text;
      EXPECT_EQ(parser.root_members()[0].string(), (*strict)["k"].get<std::string>()) << text;
    }
  }
}

}  // namespace
}  // namespace zentrik
