/*
 * Checks read_log_line from both sides. The first test runs a table of lines, both objects and
 * other JSON values, through the reader and compares each of the four members with its fallback of
 * empty text or 0. The second checks only that each line which is not one JSON value fails.
 */
#include "common/models/log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrik {
namespace {

TEST(LogLine, ReadsTheFourMembersWithTheirFallbacks) {
  // A case gives the line and the four values expected from it, written as empty text or 0 where
  // the member falls back.
  struct Case {
    std::string line;
    std::string timestamp;
    uint64_t event_id;
    std::string provider;
    std::string log_name;
  };
  // An event_id of "4624", -5, 4624.0 or 4.624e3 gives 0, since only an integer from 0 to 2^64-1
  // is taken. 18446744073709551615 is 2^64-1 itself, and 18446744073709551616 is one past it.
  // Names match exactly, so "Timestamp" and "EVENT_ID" are other members. A line that is JSON but
  // not an object gives all four fallbacks.
  const Case cases[] = {
      {R"({"timestamp":"2026-12-01T10:00:00Z","event_id":4624,"provider_name":"securityd",)"
       R"("log_name":"Security","message":"x"})",
       "2026-12-01T10:00:00Z", 4624, "securityd", "Security"},
      {R"({"event_id":"4624"})", "", 0, "", ""},
      {R"({"event_id":18446744073709551615})", "", UINT64_MAX, "", ""},
      {R"({"event_id":-5,"timestamp":12,"provider_name":null,"log_name":["a"]})", "", 0, "", ""},
      {R"({"event_id":4624.0})", "", 0, "", ""},
      {R"({"event_id":4.624e3})", "", 0, "", ""},
      {R"({"Timestamp":"t","EVENT_ID":1})", "", 0, "", ""},
      {R"([{"timestamp":"t"}])", "", 0, "", ""},
      {"42", "", 0, "", ""},
      {R"("text")", "", 0, "", ""},
      {" \t{\"log_name\":\"System\"}\r ", "", 0, "", "System"},
      // Integers beyond 64 bits, numbers beyond a double: JSON, read as 0 where read at all.
      {R"({"timestamp":"F","event_id":18446744073709551616})", "F", 0, "", ""},
      {R"({"event_id":-9223372036854775809,"log_name":"L"})", "", 0, "", "L"},
      {R"({"event_id":1e400,"x":[-1e400,123456789012345678901234567890]})", "", 0, "", ""},
      {R"({"event_id":7,"x":123456789012345678901234567890,"timestamp":"1e400"})", "1e400", 7, "",
       ""},
      {R"([18446744073709551616])", "", 0, "", ""},
      {R"(-0)", "", 0, "", ""},
      {R"({"event_id":-0})", "", 0, "", ""},
      {R"({"event_id":-0.0})", "", 0, "", ""},
      // A name twice is JSON: the last value counts, read or not.
      {R"({"event_id":1,"event_id":2,"x":1,"x":{"y":1,"y":2}})", "", 2, "", ""},
      {R"({"timestamp":"a","timestamp":5})", "", 0, "", ""},
      // Any depth.
      {"{\"provider_name\":\"p\",\"x\":" + std::string(3000, '[') + std::string(3000, ']') + "}",
       "", 0, "p", ""},
      {std::string(3000, '[') + std::string(3000, ']'), "", 0, "", ""},
      {R"({"timestamp":"caf\u00e9 \ud83d\ude00"})", "caf\xC3\xA9 \xF0\x9F\x98\x80", 0, "", ""},
  };
  for (const Case& c : cases) {
    const auto read = read_log_line(c.line);
    // ASSERT ends the test at the first line that fails, before read is dereferenced below; the
    // line is streamed so the failure names it.
    ASSERT_TRUE(read.has_value()) << c.line;
    EXPECT_EQ(read->timestamp, c.timestamp) << c.line;
    EXPECT_EQ(read->event_id, c.event_id) << c.line;
    EXPECT_EQ(read->provider_name, c.provider) << c.line;
    EXPECT_EQ(read->log_name, c.log_name) << c.line;
  }
}

TEST(LogLine, RefusesWhatIsNotOneJsonValue) {
  // The last string is built with its length, 5, so the NUL byte inside it is kept rather than
  // ending the text.
  for (const std::string& line : std::vector<std::string>{
           "", "  ", "{", R"({"a":1} {"a":1})", "{} x", "\"\xFF\"", "\"\xED\xA0\x80\"",
           "\"\\ud800\"", "\xEF\xBB\xBF{}", "\f{}", R"({"event_id":01})", R"({"x":1.})",
           R"({"x":[123456789012345678901234567890,-]})", R"([1e400 1])", "nul",
           std::string(3000, '[') + std::string(2999, ']'), std::string("\"a\0b\"", 5)}) {
    EXPECT_FALSE(read_log_line(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace zentrik
