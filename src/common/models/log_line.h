// One line of logs.jsonl, the collected system log events: the four values the tool shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The values of a log line. A member that is missing or not of its type gives the empty text or
// 0; a line that is JSON but not an object gives all four so.
struct LogLine {
  std::string timestamp;      // "timestamp", the text as written
  uint64_t event_id = 0;      // "event_id", a JSON integer from 0 to 2^64-1
  std::string provider_name;  // "provider_name"
  std::string log_name;       // "log_name"
};

// Reads `line` as one JSON value (JSON white space around it allowed). Fails only when the line is
// not valid JSON: ill-formed UTF-8, the grammar, anything else around the value (a byte order mark
// too). A name given twice, nesting of any depth and numbers of any size are JSON: the last value
// of a name counts, and an "event_id" that is not an integer from 0 to 2^64-1 gives 0 ("-0" is 0).
Result<LogLine> read_log_line(std::string_view line);

}  // namespace zentrik
