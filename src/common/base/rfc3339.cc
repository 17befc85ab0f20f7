/*
 * Parses RFC 3339 date-times by hand, using one position index that digits and expect advance and
 * that returns nothing on a mismatch, so parse stops at the first fault. Fields are read in
 * grammar order, and range checks wait until the whole string has been consumed. The fields are
 * then combined with std::chrono calendar types, with the offset subtracted to reach UTC.
 * from_time_point splits a clock time into floored whole seconds and the nanoseconds past them.
 */
#include "common/base/rfc3339.h"

#include <cstddef>

namespace zentrik::rfc3339 {
namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, size_t& pos, size_t count) {
  // Compares the remaining length so nothing overflows; pos never passes size here, so the
  // subtraction cannot wrap.
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    // Only ASCII '0' to '9' pass, so signs and non-ASCII digits fail.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

Instant from_time_point(system_clock::time_point time) {
  // floor rather than a cast keeps the fraction in 0 to 999999999 before 1970: -0.3 s becomes -1 s
  // plus 700000000 ns.
  const auto whole = floor<seconds>(time);
  return {time_point_cast<seconds>(whole),
          static_cast<uint32_t>(duration_cast<nanoseconds>(time - whole).count())};
}

std::optional<Instant> parse(std::string_view text) {
  size_t pos = 0;
  const auto year = digits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  const auto month = digits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  const auto day = digits(text, pos, 2);
  if (!day || pos >= text.size()) return std::nullopt;
  const char separator = text[pos++];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  const auto hour = digits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  const auto minute = digits(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  const auto second = digits(text, pos, 2);
  if (!second) return std::nullopt;

  uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // Each digit is worth a tenth of the one before: in ".52" the 5 adds 500000000 and the 2 adds
    // 20000000. After nine digits scale reaches 0, so further digits are consumed but add nothing.
    uint32_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += static_cast<uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }

  int offset_minutes = 0;
  // Either Z or an offset is required.
  if (pos >= text.size()) return std::nullopt;
  const char zone = text[pos++];
  if (zone == '+' || zone == '-') {
    const auto offset_hour = digits(text, pos, 2);
    if (!offset_hour || !expect(text, pos, ':')) return std::nullopt;
    const auto offset_minute = digits(text, pos, 2);
    if (!offset_minute || *offset_hour > 23 || *offset_minute > 59) return std::nullopt;
    // "-08:00" gives -480 minutes; subtracting that below adds eight hours to reach UTC.
    offset_minutes = (*offset_hour * 60 + *offset_minute) * (zone == '-' ? -1 : 1);
  } else if (zone != 'Z' && zone != 'z') {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  const year_month_day date{std::chrono::year(*year), std::chrono::month(*month),
                            std::chrono::day(*day)};
  // year_month_day::ok rejects February 29 outside leap years, as well as month 0 or 13 and day 0
  // or 32; second 60 is still let through here.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  // Second 60 is counted as 59 so the sum lands on a real second; the fraction set below marks it
  // as the end of that second.
  const seconds local = hours(*hour) + minutes(*minute) + seconds(*second == 60 ? 59 : *second);
  const sys_seconds utc = sys_days(date) + local - minutes(offset_minutes);
  // The check runs on UTC time of day, so 15:59:60-08:00 is accepted while 23:59:60+01:00
  // (22:59:60 UTC) is refused.
  if (*second == 60) {
    // A leap second ends a UTC day: 23:59:60 UTC, whatever the offset it is written with.
    if (utc - floor<days>(utc) != hours(23) + minutes(59) + seconds(59)) return std::nullopt;
    // Any fraction written with it is replaced, so the leap second maps to the last nanosecond of
    // second 59.
    nanos = 999999999;
  }
  return Instant{utc, nanos};
}

}  // namespace zentrik::rfc3339
