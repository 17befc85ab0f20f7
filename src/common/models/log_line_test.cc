#include "common/models/log_line.h"

#include <gtest/gtest.h>

namespace zentrik {
namespace {

TEST(LogLine, ReadsTheFourMembersWithTheirFallbacks) {
  struct Case {
    std::string line;
    std::string timestamp;
    uint64_t event_id;
    std::string provider;
    std::string log_name;
  };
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
  };
  for (const Case& c : cases) {
    const auto read = read_log_line(c.line);
    ASSERT_TRUE(read.has_value()) << c.line;
    EXPECT_EQ(read->timestamp, c.timestamp) << c.line;
    EXPECT_EQ(read->event_id, c.event_id) << c.line;
    EXPECT_EQ(read->provider_name, c.provider) << c.line;
    EXPECT_EQ(read->log_name, c.log_name) << c.line;
  }
}

TEST(LogLine, RefusesWhatIsNotOneJsonValue) {
  for (const std::string line :
       {"", "{", R"({"a":1} {"a":1})", "{} x", R"({"event_id":1,"event_id":2})", "\"\xFF\""}) {
    EXPECT_FALSE(read_log_line(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace zentrik
