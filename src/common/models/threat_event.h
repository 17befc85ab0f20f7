// One line of threats.jsonl: a threat detection as the threat-detection service records it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/base/fast_json.h"

namespace zentrik {

// A threat record. The member names are flat keys of the line's object ("rule.name" is one key).
struct ThreatEvent {
  std::string timestamp;                            // "@timestamp", as written, never parsed
  std::string kind;                                 // "event.kind"
  std::optional<std::string> category;              // "event.category"; absent or null is none
  std::string rule_name;                            // "rule.name"
  std::string rule_severity;                        // "rule.severity", in the letter case written
  std::string rule_engine;                          // "rule.engine"
  std::string hostname;                             // "hostname"
  uint64_t count = 1;                               // "count": occurrences the record stands for
  std::optional<std::string> first_seen;            // "first_seen"; absent or null is none
  nlohmann::json other = nlohmann::json::object();  // every other member, by name
};

// The same members as views into a ThreatEventReader's buffers, for listings of millions of
// records; the other members are checked like the rest of the line but not collected.
struct ThreatEventView {
  std::string_view timestamp;
  std::string_view kind;
  std::optional<std::string_view> category;
  std::string_view rule_name;
  std::string_view rule_severity;
  std::string_view rule_engine;
  std::string_view hostname;
  uint64_t count = 1;
  std::optional<std::string_view> first_seen;
};

// Reads threat records, one line after another, reusing its parser. A line is refused when it is
// not one valid JSON object (FastJsonParser: UTF-8, grammar, a key twice anywhere, nesting, white
// space only around it), when a required member is missing, or when a member has another type:
// the five required texts must be strings, "event.category" and "first_seen" strings or null,
// "count" an integer from 0 to 2^64-1. The error says why; callers listing records drop it.
class ThreatEventReader {
 public:
  // The record of `line`; the views point into `line` or into the reader, and stay valid until
  // the next call.
  Result<ThreatEventView> read_view(std::string_view line);

  // The record of any `line`, with its other members.
  Result<ThreatEvent> read(std::string_view line);

 private:
  FastJsonParser parser_;
};

// The record of a line that `document` has just checked (for readers of whole files, such as
// JsonLineReader); the views point into the line or into the parser.
Result<ThreatEventView> threat_event_view(const FastJsonParser& document);

// One threat line read on its own.
Result<ThreatEvent> read_threat_event(std::string_view line);

}  // namespace zentrik
