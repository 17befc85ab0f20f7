#include "common/models/threat_event.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "common/base/json_reader.h"

namespace zentrik {
namespace {

enum Member : unsigned {
  kTimestamp,
  kKind,
  kCategory,
  kRuleName,
  kRuleSeverity,
  kRuleEngine,
  kHostname,
  kCount,
  kFirstSeen,
  kOther,
};

constexpr std::array<std::string_view, kOther> kNames = {
    "@timestamp",  "event.kind", "event.category", "rule.name",  "rule.severity",
    "rule.engine", "hostname",   "count",          "first_seen",
};

constexpr unsigned kRequired = (1u << kTimestamp) | (1u << kKind) | (1u << kRuleName) |
                               (1u << kRuleSeverity) | (1u << kRuleEngine) | (1u << kHostname);

// Runs once per member of millions of lines: the length picks the one or three candidates.
Member member_of(std::string_view key) {
  // The size is the member's: a comparison of a size known when compiling, without a call.
  const auto is = [key](Member m) {
    return std::memcmp(key.data(), kNames[m].data(), kNames[m].size()) == 0 ? m : kOther;
  };
  switch (key.size()) {
    case 5:
      return is(kCount);
    case 8:
      return is(kHostname);
    case 9:
      return is(kRuleName);
    case 10:
      if (key[0] == '@') return is(kTimestamp);
      return key[0] == 'e' ? is(kKind) : is(kFirstSeen);
    case 11:
      return is(kRuleEngine);
    case 13:
      return is(kRuleSeverity);
    case 14:
      return is(kCategory);
    default:
      return kOther;
  }
}

std::string type_error(std::string_view name, std::string_view expected) {
  return fmt::format("\"{}\" is not {}", name, expected);
}

// Where a required text member goes in the view.
std::string_view* text_field(ThreatEventView& view, Member member) {
  switch (member) {
    case kTimestamp:
      return &view.timestamp;
    case kKind:
      return &view.kind;
    case kRuleName:
      return &view.rule_name;
    case kRuleSeverity:
      return &view.rule_severity;
    case kRuleEngine:
      return &view.rule_engine;
    default:
      return &view.hostname;
  }
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

Result<ThreatEventView> ThreatEventReader::read_view(std::string_view line) {
  if (auto parsed = parser_.parse(line); !parsed) return fail(std::move(parsed.error()));
  return threat_event_view(parser_);
}

Result<ThreatEvent> ThreatEventReader::read(std::string_view line) {
  auto view = read_view(line);
  if (!view) return fail(std::move(view.error()));
  ThreatEvent event{
      .timestamp = std::string(view->timestamp),
      .kind = std::string(view->kind),
      .category = owned(view->category),
      .rule_name = std::string(view->rule_name),
      .rule_severity = std::string(view->rule_severity),
      .rule_engine = std::string(view->rule_engine),
      .hostname = std::string(view->hostname),
      .count = view->count,
      .first_seen = owned(view->first_seen),
  };
  for (const JsonValue& field : parser_.root_members()) {
    if (member_of(field.key) != kOther) continue;
    // Checked already: the strict reader only turns the value, as written, into a tree.
    auto value = parse_json(field.json);
    if (!value) return fail(std::move(value.error()));
    event.other[std::string(field.key)] = std::move(*value);
  }
  return event;
}

Result<ThreatEventView> threat_event_view(const FastJsonParser& document) {
  if (document.root().type != '{') return fail("not a JSON object");
  ThreatEventView view;
  unsigned seen = 0;  // keys are unique: the parser refused the line otherwise
  for (const JsonValue& field : document.root_members()) {
    const Member member = member_of(field.key);
    if (member == kOther) continue;
    seen |= 1u << member;
    if (member == kCount) {
      const auto count = field.unsigned_integer();
      if (!count) return fail("\"count\" is not an integer from 0 to 2^64-1");
      view.count = *count;
    } else if (member == kCategory || member == kFirstSeen) {
      if (field.type != 'n' && field.type != '"') {
        return fail(type_error(kNames[member], "a string or null"));
      }
      (member == kCategory ? view.category : view.first_seen) = field.string();
    } else {
      const auto text = field.string();
      if (!text) return fail(type_error(kNames[member], "a string"));
      *text_field(view, member) = *text;
    }
  }
  if ((seen & kRequired) != kRequired) {
    for (unsigned i = 0; i < kNames.size(); ++i) {
      if ((kRequired & (1u << i)) != 0 && (seen & (1u << i)) == 0) {
        return fail(fmt::format("missing member \"{}\"", kNames[i]));
      }
    }
  }
  return view;
}

Result<ThreatEvent> read_threat_event(std::string_view line) {
  ThreatEventReader reader;
  return reader.read(line);
}

}  // namespace zentrik
