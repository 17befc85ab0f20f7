// Fuzz target: the event-line readers against the strict reader. The threat reader must accept
// exactly the lines the strict reader accepts with the record's rules applied to the members it
// takes (an object; each listed member once, of its type; the required ones present), and give the
// same values; members not listed are the strict reader's business alone. The log reader must read
// exactly the objects the strict reader takes as JSON, skipping every member. A byte order mark is
// the one known difference: a file's first bytes for the strict reader, a fault in a line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/json_reader.h"
#include "common/models/log_line.h"
#include "common/models/threat_event.h"

namespace {

using nlohmann::json;

constexpr std::string_view kRequired[] = {"@timestamp", "rule.name",   "rule.severity",
                                          "event.kind", "rule.engine", "hostname"};
constexpr zentrik::JsonMember kMembers[] = {
    {"@timestamp"},  {"event.kind"}, {"event.category"}, {"rule.name"},  {"rule.severity"},
    {"rule.engine"}, {"hostname"},   {"count"},          {"first_seen"},
};
constexpr zentrik::JsonShape kShape{kMembers};
constexpr zentrik::JsonShape kNothing{};

// The record as the rules give it from the strict reader's members, or nothing when refused.
std::optional<json> expected_record(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto members = zentrik::parse_json(line, kShape);
  if (!members || !members->is_object()) return std::nullopt;
  for (const std::string_view name : kRequired) {
    const auto it = members->find(name);
    if (it == members->end() || !it->is_string()) return std::nullopt;
  }
  for (const char* name : {"event.category", "first_seen"}) {
    const auto it = members->find(name);
    if (it != members->end() && !it->is_string() && !it->is_null()) return std::nullopt;
  }
  const auto count = members->find("count");
  if (count != members->end() && !count->is_number_unsigned()) return std::nullopt;
  return *members;
}

json record_of(const zentrik::ThreatEventView& view) {
  json out = {{"@timestamp", view.timestamp},    {"event.kind", view.kind},
              {"rule.name", view.rule_name},     {"rule.severity", view.rule_severity},
              {"rule.engine", view.rule_engine}, {"hostname", view.hostname}};
  out["count"] = view.count;
  out["event.category"] = view.category ? json(*view.category) : json(nullptr);
  out["first_seen"] = view.first_seen ? json(*view.first_seen) : json(nullptr);
  return out;
}

json completed(json members) {
  if (!members.contains("count")) members["count"] = 1u;
  if (!members.contains("event.category")) members["event.category"] = nullptr;
  if (!members.contains("first_seen")) members["first_seen"] = nullptr;
  return members;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  static zentrik::ThreatEventReader fast;
  static zentrik::ThreatEventReader strict(0);

  const std::optional<json> expected = expected_record(line);
  for (zentrik::ThreatEventReader* reader : {&fast, &strict}) {
    const auto view = reader->read_view(line);
    if (view.has_value() != expected.has_value()) __builtin_trap();
    if (view && record_of(*view) != completed(*expected)) __builtin_trap();
  }
  // The line with padding after it, as the listing reads it.
  std::string padded(line);
  padded.append(64, '\xFF');
  const auto view = fast.read_view(std::string_view(padded).substr(0, size), true);
  if (view.has_value() != expected.has_value()) __builtin_trap();
  if (expected) {
    const auto event = zentrik::read_threat_event(line);
    if (!event) __builtin_trap();
  }

  const auto log = zentrik::read_log_line(line);
  const size_t start = line.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && line[start] == '{') {
    if (log.has_value() != zentrik::parse_json(line, kNothing).has_value()) __builtin_trap();
  }
  if (expected && !log) __builtin_trap();
  return 0;
}
