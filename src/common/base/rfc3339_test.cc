#include "common/base/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrik::rfc3339 {
namespace {

using namespace std::chrono;

Instant utc(year_month_day date, seconds time_of_day, uint32_t nanos = 0) {
  return {sys_days(date) + time_of_day, nanos};
}

TEST(Rfc3339, ReadsTheExamplesOfTheRfc) {
  struct Case {
    std::string text;
    Instant expected;
  };
  const Case cases[] = {
      {"1985-04-12T23:20:50.52Z", utc(1985y / 4 / 12, 23h + 20min + 50s, 520000000)},
      {"1996-12-19T16:39:57-08:00", utc(1996y / 12 / 20, 39min + 57s)},
      // Leap seconds, in UTC and written in Pacific time.
      {"1990-12-31T23:59:60Z", utc(1990y / 12 / 31, 23h + 59min + 59s, 999999999)},
      {"1990-12-31T15:59:60-08:00", utc(1990y / 12 / 31, 23h + 59min + 59s, 999999999)},
      {"1937-01-01T12:00:27.87+00:20", utc(1937y / 1 / 1, 11h + 40min + 27s, 870000000)},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(Rfc3339, ReadsOffsetsFractionsAndTheLenientSpellings) {
  const Instant noon = utc(2024y / 2 / 29, 12h);
  for (const char* text :
       {"2024-02-29T12:00:00Z", "2024-02-29t12:00:00z", "2024-02-29 12:00:00Z",
        "2024-02-29T12:00:00+00:00", "2024-02-29T12:00:00-00:00", "2024-02-29T13:30:00+01:30",
        "2024-03-01T11:59:00+23:59", "2024-02-28T12:01:00-23:59", "2024-02-29T12:00:00.000Z"}) {
    EXPECT_EQ(parse(text), noon) << text;
  }
  EXPECT_EQ(parse("2024-02-29T12:00:00.123456789123Z"), utc(2024y / 2 / 29, 12h, 123456789));
  EXPECT_EQ(parse("0000-01-01T00:00:00Z"), utc(0y / 1 / 1, 0s));
  EXPECT_EQ(parse("9999-12-31T23:59:59.999999999Z"),
            utc(9999y / 12 / 31, 23h + 59min + 59s, 999999999));
  EXPECT_EQ(parse("1970-01-01T00:00:00+01:00"), utc(1969y / 12 / 31, 23h));
}

TEST(Rfc3339, RefusesWhatTheGrammarOrTheCalendarDoesNotAllow) {
  for (const char* text : {
           "",
           "2024-02-29",                 // a date alone
           "2024-02-29T12:00:00",        // no offset
           "2024-02-29T12:00Z",          // no seconds
           "2024-02-29T12:00:00.Z",      // a fraction without digits
           "2024-02-29T12:00:00,5Z",     // comma fraction
           "2024-02-29T12:00:00+0100",   // offset without colon
           "2024-02-29T12:00:00+01",     // offset without minutes
           "2024-02-29T12:00:00+24:00",  // offset hour out of range
           "2024-02-29T12:00:00+01:60",  // offset minute out of range
           "2024-02-29T12:00:00UTC",     // a zone name
           "2024-02-29T12:00:00Z ",      // trailing space
           " 2024-02-29T12:00:00Z",      // leading space
           "2024-02-29T12:00:00Zjunk",   // trailing text
           "2024-02-29_12:00:00Z",       // another separator
           "24-02-29T12:00:00Z",         // two-digit year
           "+2024-02-29T12:00:00Z",      // signed year
           "2024-2-29T12:00:00Z",        // one-digit month
           "2023-02-29T12:00:00Z",       // not a leap year
           "1900-02-29T12:00:00Z",       // century, not a leap year
           "2024-04-31T12:00:00Z",       // April 31
           "2024-13-01T12:00:00Z",       // month 13
           "2024-00-10T12:00:00Z",       // month 0
           "2024-01-00T12:00:00Z",       // day 0
           "2024-01-32T12:00:00Z",       // day 32
           "2024-01-01T24:00:00Z",       // hour 24
           "2024-01-01T12:60:00Z",       // minute 60
           "2024-01-01T12:00:61Z",       // second 61
           "2024-01-01T12:00:60Z",       // a leap second in the middle of a day
           "1990-12-31T23:59:60+01:00",  // 22:59:60 UTC
           "2024-01-01T1:00:00Z",        // one-digit hour
           "2024-01-01T12:00:00.5",      // fraction, no offset
           "２０２４-01-01T12:00:00Z",   // non-ASCII digits
       }) {
    EXPECT_FALSE(parse(text)) << text;
  }
  EXPECT_FALSE(parse(std::string("2024-01-01T12:00:00Z\0", 21)));
}

TEST(Rfc3339, ConvertsClockTimesAndOrdersInstants) {
  const auto time = sys_days(2026y / 12 / 13) + 4h + 1500001us;
  const Instant instant = from_time_point(time_point_cast<system_clock::duration>(time));
  EXPECT_EQ(instant, utc(2026y / 12 / 13, 4h + 1s, 500001000));
  EXPECT_LT(utc(2026y / 12 / 13, 0s, 5), utc(2026y / 12 / 13, 1s));
  EXPECT_LT(utc(2026y / 12 / 13, 0s, 5), utc(2026y / 12 / 13, 0s, 6));
}

}  // namespace
}  // namespace zentrik::rfc3339
