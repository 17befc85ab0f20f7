// One line of threats.jsonl: a threat detection as the threat-detection service records it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"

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

// The longest threat line read: a record is a few hundred bytes, and a longer line is skipped like
// a malformed one without being held. A line up to this size costs at most about four times its
// size (the line, and the strict reader's token and value of a member that long), which keeps a
// listing within 64 MiB whatever the file.
inline constexpr size_t kMaxThreatLine = size_t{8} << 20;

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
// not one valid JSON object (well-formed UTF-8, the grammar, JSON white space only around it, no
// byte order mark), when one of the members above appears twice, when a required one is missing,
// or when one has another type: the five required texts must be strings, "event.category" and
// "first_seen" strings or null, "count" an integer from 0 to 2^64-1 ("-0" is 0). Every other
// member is checked as JSON and nothing more: a name twice, any nesting, numbers of any size. The
// error says why; callers listing records drop it.
class ThreatEventReader {
 public:
  // Lines up to this size go through simdjson's DOM parser, whose memory is some ten times the
  // line; longer ones (up to kMaxThreatLine, and only on a hostile or broken file) through the
  // strict reader, whose memory is the line and the listed members.
  static constexpr size_t kFastLineLimit = size_t{1} << 20;

  explicit ThreatEventReader(size_t fast_line_limit = kFastLineLimit);
  ThreatEventReader(ThreatEventReader&&) noexcept;
  ThreatEventReader& operator=(ThreatEventReader&&) noexcept;
  ~ThreatEventReader();

  // The record of `line`; the views point into `line` or into the reader, and stay valid until
  // the next call. `padded`: ReadBuffer::kPadding bytes after the line can be read (a line of a
  // LineReader), which spares a copy.
  Result<ThreatEventView> read_view(std::string_view line, bool padded = false);

  // The record of any `line`, with its other members (by name; of a name given twice, the last
  // value; a number beyond what a double holds is kept as 0.0).
  Result<ThreatEvent> read(std::string_view line);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// One threat line read on its own.
Result<ThreatEvent> read_threat_event(std::string_view line);

}  // namespace zentrik
