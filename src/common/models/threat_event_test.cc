/*
 * Tests the threat-line readers against what threats.jsonl may hold: read_threat_event for the
 * owned record with its other members, and ThreatEventReader's read and read_view on both of its
 * paths. A reader built with a limit of 0 never takes read_view's fast branch, so each case is
 * checked on simdjson and on the strict reader. It is checked once more from a buffer with bytes
 * after the line. line_with builds a valid record that the cases extend or alter.
 */
#include "common/models/threat_event.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrik {
namespace {

using nlohmann::json;

// The required members, in a line that the cases below vary.
std::string line_with(std::string_view extra_members, std::string_view severity = "\"high\"") {
  // The severity goes last with no comma after it, so a case can swap in any JSON value,
  // non-strings included. Extras get a comma only when given, since an empty one would leave a
  // trailing comma before the brace.
  std::string line = R"({"@timestamp":"2026-12-01T10:00:00Z","event.kind":"alert",)"
                     R"("rule.name":"Curl pipe sh","rule.engine":"sigma","hostname":"mac-1",)"
                     R"("rule.severity":)";
  line += severity;
  if (!extra_members.empty()) {
    line += ',';
    line += extra_members;
  }
  line += '}';
  return line;
}

// The members are out of order, with white space around the object and a nested object and a null
// among the others. Order does not matter, and only the unlisted members land in other.
TEST(ThreatEvent, ReadsEveryMember) {
  const auto event = read_threat_event(
      R"( {"count":7,"first_seen":"2026-11-30T08:00:00Z","rule.severity":"HIGH",)"
      R"("hostname":"mac-1","rule.engine":"yara","rule.name":"Miner","event.category":"malware",)"
      R"("event.kind":"alert","@timestamp":"2026-12-01T10:00:00Z","process":{"pid":12,)"
      R"("args":["-o","x"]},"tags":null} )");
  ASSERT_TRUE(event.has_value()) << event.error().message();
  EXPECT_EQ(event->timestamp, "2026-12-01T10:00:00Z");
  EXPECT_EQ(event->kind, "alert");
  EXPECT_EQ(event->category, "malware");
  EXPECT_EQ(event->rule_name, "Miner");
  EXPECT_EQ(event->rule_severity, "HIGH");
  EXPECT_EQ(event->rule_engine, "yara");
  EXPECT_EQ(event->hostname, "mac-1");
  EXPECT_EQ(event->count, 7u);
  EXPECT_EQ(event->first_seen, "2026-11-30T08:00:00Z");
  EXPECT_EQ(event->other, json::parse(R"({"process":{"pid":12,"args":["-o","x"]},"tags":null})"));
}

// With only the required members present, count falls back to 1, the struct's default rather than
// 0, and both optional members fall back to none.
TEST(ThreatEvent, OptionalMembersDefault) {
  const auto event = read_threat_event(line_with(""));
  ASSERT_TRUE(event.has_value()) << event.error().message();
  EXPECT_EQ(event->category, std::nullopt);
  EXPECT_EQ(event->first_seen, std::nullopt);
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(event->other, json::object());
}

// Nesting `depth` arrays deep around `inner`.
std::string nested(size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Each line, and whether it reads: a table of what the threat file may hold. Every line is read
// by the fast parser (with and without padding after it) and by the strict reader that takes the
// lines too long for it: both must say the same.
TEST(ThreatEvent, AcceptsOrRefusesEachLine) {
  struct Case {
    std::string line;
    bool reads;
  };
  // "count":-0 reads as 0, but 18446744073709551616, 2^64, is refused. An escaped name that reads
  // as rule.name is a second rule.name. With a number too wide for simdjson, the strict reader
  // still refuses a listed member given twice. nested(5000).substr(1) drops one opening bracket,
  // so the line is unbalanced. A form feed before the object is not JSON white space. substr(0,
  // 60) cuts the line short.
  const Case cases[] = {
      {line_with(R"("count":0)"), true},
      {line_with(R"("count":-0)"), true},
      {line_with(R"("count":18446744073709551615)"), true},
      {line_with(R"("event.category":null,"first_seen":null)"), true},
      {line_with(R"("process":{"pid":1,"parent":{"pid":0}},"rule.id":"x")"), true},
      {line_with(""), true},
      {line_with("", R"("Critical")"), true},
      {line_with("", R"("")"), true},
      {line_with("") + " \t\r", true},
      // A listed member twice, however its name is written, refuses the line.
      {line_with(R"("rule.name":"again")"), false},
      {line_with(R"("rule\u002ename":"again")"), false},
      {line_with(R"("count":1,"count":1)"), false},
      {line_with(R"("event.category":null,"event.category":null)"), false},
      // Members not listed are JSON and nothing more: a name twice, at any depth.
      {line_with(R"("extra":1,"extra":2)"), true},
      {line_with(R"("process":{"pid":1,"pid":2})"), true},
      {line_with(R"("x":[{"a":{"b":1,"b":[2]}}])"), true},
      {line_with(R"("Rule.Name":"n","rule.name ":"m")"), true},
      // Numbers beyond 64 bits or a double, where no member is read.
      {line_with(R"("x":123456789012345678901234567890)"), true},
      {line_with(R"("x":-9223372036854775809,"y":[18446744073709551616])"), true},
      {line_with(R"("x":{"e":1e400,"f":-1.5E+99999})"), true},
      {line_with(R"("x":1e-400)"), true},
      {line_with(R"("count":18446744073709551616)"), false},
      {line_with(R"("count":1e400)"), false},
      {line_with(R"("count":-9223372036854775809)"), false},
      {line_with(R"("count":1,"x":123456789012345678901234567890,"count":2)"), false},
      {line_with(R"("x":1e400,"rule.name":"n")"), false},
      // Malformed numbers are not JSON, listed or not.
      {line_with(R"("x":01)"), false},
      {line_with(R"("x":1.)"), false},
      {line_with(R"("x":-)"), false},
      {line_with(R"("x":.5)"), false},
      {line_with(R"("x":+1)"), false},
      {line_with(R"("x":1e)"), false},
      {line_with(R"("x":[1,123456789012345678901234567890,01])"), false},
      // Nesting of any depth where no member is read; none where a string or number is.
      {line_with(R"("x":)" + nested(5000)), true},
      {line_with(R"("x":)" + nested(5000, "123456789012345678901234567890")), true},
      {line_with(R"("x":)" + nested(5000).substr(1)), false},
      {line_with(R"("event.category":)" + nested(200)), false},
      {R"({"@timestamp":"t","event.kind":"k","rule.name":"n","rule.severity":"low",)"
       R"("rule.engine":null,"hostname":"h"})",
       false},
      {R"({"@timestamp":"t","event.kind":"k","rule.name":"n","rule.severity":"low",)"
       R"("rule.engine":"e","hostname":"h"})",
       true},
      {line_with("", "null"), false},
      {line_with("", "3"), false},
      {line_with("", "true"), false},
      {line_with("", R"(["high"])"), false},
      {line_with(R"("count":null)"), false},
      {line_with(R"("count":-1)"), false},
      {line_with(R"("count":1.0)"), false},
      {line_with(R"("count":-0.0)"), false},
      {line_with(R"("count":1e2)"), false},
      {line_with(R"("count":"3")"), false},
      {line_with(R"("event.category":5)"), false},
      {line_with(R"("first_seen":false)"), false},
      {line_with("") + "x", false},
      {line_with("") + line_with(""), false},
      {line_with("").substr(0, 60), false},
      {"[" + line_with("") + "]", false},
      {R"("just a string")", false},
      {"123456789012345678901234567890", false},
      {"", false},
      {"   ", false},
      {"\f" + line_with(""), false},
      {"\xEF\xBB\xBF" + line_with(""), false},
      // Ill-formed UTF-8 or an unescaped control character anywhere, read or not.
      {line_with("\"note\":\"caf\xC3\""), false},
      {line_with("\"note\":\"\xED\xA0\x80\""), false},
      {line_with("\"note\":\"\xC0\xAF\""), false},
      {line_with("\"n\xFFte\":1"), false},
      {line_with("\"note\":\"\xF4\x90\x80\x80\""), false},
      {line_with(R"("note":"\ud800")"), false},
      {line_with(R"("note":"\ud83d\ude00 caf\u00e9 )"
                 "\xE2\x82\xAC\xF0\x9F\x98\x80\""),
       true},
      {line_with(std::string(R"("note":"a)") + '\0' + "\""), false},
      {line_with("\"note\":\"a\tb\""), false},
  };
  // fast takes each of these short lines through simdjson, falling back to the strict reader only
  // on a number it cannot hold; strict takes every line as a line longer than kFastLineLimit would
  // go.
  ThreatEventReader fast;
  ThreatEventReader strict(0);
  for (const Case& c : cases) {
    EXPECT_EQ(fast.read(c.line).has_value(), c.reads) << c.line.substr(0, 200);
    // The view is cut back to the line's size, so the 0xFF bytes lie only in the padding that
    // read_view may read past the line without copying it.
    std::string padded = c.line + std::string(64, '\xFF');
    EXPECT_EQ(fast.read_view(std::string_view(padded).substr(0, c.line.size()), true).has_value(),
              c.reads)
        << c.line.substr(0, 200);
    EXPECT_EQ(strict.read_view(c.line).has_value(), c.reads) << c.line.substr(0, 200);
  }
  // Each required member missing.
  for (const char* name :
       {"@timestamp", "event.kind", "rule.name", "rule.severity", "rule.engine", "hostname"}) {
    // Each pass drops one required member from a valid line. Both paths must refuse it with the
    // same message, which names the member that is missing.
    json object = json::parse(line_with(""));
    object.erase(name);
    for (ThreatEventReader* reader : {&fast, &strict}) {
      const auto event = reader->read(object.dump());
      ASSERT_FALSE(event.has_value()) << name;
      EXPECT_EQ(event.error().message(), "missing member \"" + std::string(name) + "\"");
    }
  }
}

// x keeps its last value, and inside that its last "a", 2. The 30-digit integer is beyond 64 bits,
// so the whole-line reparse in read holds it as the double 1.2345678901234568e29.
TEST(ThreatEvent, KeepsOtherMembersByNameWithTheLastValueOfARepeatedName) {
  const auto event = read_threat_event(
      line_with(R"("x":1,"big":123456789012345678901234567890,"x":{"a":1,"a":2})"));
  ASSERT_TRUE(event.has_value()) << event.error().message();
  EXPECT_EQ(event->other, json::parse(R"({"x":{"a":2},"big":1.2345678901234568e29})"));
  // 1e400 is beyond a double: the first whole-line parse fails, mask_wide_numbers runs, and x
  // comes back as 0.0 while y is untouched.
  const auto wide = read_threat_event(line_with(R"("x":1e400,"y":[2])"));
  ASSERT_TRUE(wide.has_value()) << wide.error().message();
  EXPECT_EQ(wide->other, json::parse(R"({"x":0.0,"y":[2]})"));
}

// A nested rule object or "Rule.Name" leaves "rule.name" missing, so the line is refused.
TEST(ThreatEvent, ReadsMemberNamesCaseSensitivelyAndFlat) {
  // "rule": {"name": ...} is another member, not "rule.name".
  EXPECT_FALSE(read_threat_event(R"({"@timestamp":"t","event.kind":"k","rule":{"name":"n",)"
                                 R"("severity":"low","engine":"e"},"hostname":"h"})")
                   .has_value());
  EXPECT_FALSE(read_threat_event(R"({"@timestamp":"t","event.kind":"k","Rule.Name":"n",)"
                                 R"("rule.severity":"low","rule.engine":"e","hostname":"h"})")
                   .has_value());
}

TEST(ThreatEvent, ViewsMatchTheOwnedRecord) {
  // The fast parser, the strict reader for long lines, and each when the line holds a number too
  // wide for 64 bits.
  for (const std::string_view wide : {"", R"(,"w":-123456789012345678901234567890)"}) {
    // The escaped category checks that a view holds the unescaped text, which lives in the reader
    // rather than in the line.
    const std::string line =
        line_with(R"("event.category":"pro\u0063ess","count":3,"first_seen":"f","x":[1])" +
                  std::string(wide));
    // The limit of 0 forces the strict reader. With the wide number, the default limit also falls
    // back to it after simdjson's number error.
    for (const size_t limit : {ThreatEventReader::kFastLineLimit, size_t{0}}) {
      ThreatEventReader reader(limit);
      const auto view = reader.read_view(line);
      ASSERT_TRUE(view.has_value()) << view.error().message();
      EXPECT_EQ(view->timestamp, "2026-12-01T10:00:00Z");
      EXPECT_EQ(view->kind, "alert");
      EXPECT_EQ(view->category, "process");
      EXPECT_EQ(view->rule_name, "Curl pipe sh");
      EXPECT_EQ(view->rule_severity, "high");
      EXPECT_EQ(view->rule_engine, "sigma");
      EXPECT_EQ(view->hostname, "mac-1");
      EXPECT_EQ(view->count, 3u);
      EXPECT_EQ(view->first_seen, "f");
    }
  }
}

}  // namespace
}  // namespace zentrik
