// RFC 3339 date-times ("1996-12-19T16:39:57-08:00"), read into an instant.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrik::rfc3339 {

// A point in time: whole seconds since the Unix epoch in UTC and the nanoseconds past them. Kept
// apart so that every year 0000 to 9999 fits without losing the fraction.
struct Instant {
  std::chrono::sys_seconds seconds;
  uint32_t nanoseconds = 0;  // 0 to 999999999

  // Written out: not every standard library orders time points with <=> yet.
  friend bool operator==(const Instant& a, const Instant& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
  }
  friend std::strong_ordering operator<=>(const Instant& a, const Instant& b) {
    const auto order =
        a.seconds.time_since_epoch().count() <=> b.seconds.time_since_epoch().count();
    return order != 0 ? order : a.nanoseconds <=> b.nanoseconds;
  }
};

// The instant that a system-clock time denotes.
Instant from_time_point(std::chrono::system_clock::time_point time);

// Reads `text` as an RFC 3339 `date-time`: "YYYY-MM-DDThh:mm:ss", an optional fraction of any
// length (digits past the ninth are dropped), then "Z" or an offset "+hh:mm" / "-hh:mm". "T" and
// "Z" may be lower case, and a space may stand for "T" (RFC 3339 section 5.6). The date must exist
// (February 29 only in leap years). A leap second (":60") is accepted where it can occur, in the
// last minute of a UTC day, and read as the last instant of that day's second 59. Nothing may
// precede or follow. Returns nothing for anything else.
std::optional<Instant> parse(std::string_view text);

}  // namespace zentrik::rfc3339
