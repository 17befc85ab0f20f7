#include "common/models/threat_event.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <array>
#include <cstring>

#include "common/base/json_reader.h"
#include "common/base/line_reader.h"
#include "common/base/wide_numbers.h"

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

static_assert(simdjson::SIMDJSON_PADDING <= ReadBuffer::kPadding,
              "lines of a LineReader must be padded");

// The members the strict reader takes (for a line too long for simdjson's parser, or one holding
// a number it cannot hold): the listed ones, each whole; every other one is checked and skipped.
constexpr JsonMember kShapeMembers[] = {
    {kNames[0]}, {kNames[1]}, {kNames[2]}, {kNames[3]}, {kNames[4]},
    {kNames[5]}, {kNames[6]}, {kNames[7]}, {kNames[8]},
};
constexpr JsonShape kShape{kShapeMembers};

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

// The record's members, whatever parser found them: each listed member once, with its type
// checked; the required ones all there.
class RecordBuilder {
 public:
  // Takes member `member` (not kOther), given as a string, null, an unsigned integer (a JSON
  // integer from 0 to 2^64-1, "-0" included) or another type.
  struct Value {
    enum Kind { kString, kNull, kUnsigned, kOtherType } kind;
    std::string_view text;
    uint64_t number = 0;
  };

  Status take(Member member, const Value& value) {
    if ((seen_ & (1u << member)) != 0) {
      return fail(fmt::format("member \"{}\" twice", kNames[member]));
    }
    seen_ |= 1u << member;
    if (member == kCount) {
      if (value.kind != Value::kUnsigned)
        return fail("\"count\" is not an integer from 0 to 2^64-1");
      view_.count = value.number;
    } else if (member == kCategory || member == kFirstSeen) {
      if (value.kind != Value::kNull && value.kind != Value::kString) {
        return fail(type_error(kNames[member], "a string or null"));
      }
      auto& field = member == kCategory ? view_.category : view_.first_seen;
      if (value.kind == Value::kString) {
        field = value.text;
      } else {
        field.reset();
      }
    } else {
      if (value.kind != Value::kString) return fail(type_error(kNames[member], "a string"));
      *text_field(view_, member) = value.text;
    }
    return {};
  }

  Result<ThreatEventView> finish() {
    if ((seen_ & kRequired) != kRequired) {
      for (unsigned i = 0; i < kNames.size(); ++i) {
        if ((kRequired & (1u << i)) != 0 && (seen_ & (1u << i)) == 0) {
          return fail(fmt::format("missing member \"{}\"", kNames[i]));
        }
      }
    }
    return view_;
  }

 private:
  ThreatEventView view_;
  unsigned seen_ = 0;
};

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

RecordBuilder::Value value_of(simdjson::dom::element element) {
  using Value = RecordBuilder::Value;
  switch (element.type()) {
    case simdjson::dom::element_type::STRING:
      return {Value::kString, element.get_string().value_unsafe()};
    case simdjson::dom::element_type::NULL_VALUE:
      return {Value::kNull, {}};
    case simdjson::dom::element_type::UINT64:
      return {Value::kUnsigned, {}, element.get_uint64().value_unsafe()};
    case simdjson::dom::element_type::INT64: {
      // simdjson reads "-0" as the signed integer 0, which is 0 like any other zero here.
      const int64_t number = element.get_int64().value_unsafe();
      if (number >= 0) return {Value::kUnsigned, {}, static_cast<uint64_t>(number)};
      return {Value::kOtherType, {}};
    }
    default:
      return {Value::kOtherType, {}};
  }
}

RecordBuilder::Value value_of(const nlohmann::json& value) {
  using Value = RecordBuilder::Value;
  if (value.is_string()) return {Value::kString, value.get_ref<const std::string&>()};
  if (value.is_null()) return {Value::kNull, {}};
  // parse_json reads "-0" as number_unsigned 0.
  if (value.is_number_unsigned()) return {Value::kUnsigned, {}, value.get<uint64_t>()};
  return {Value::kOtherType, {}};
}

}  // namespace

struct ThreatEventReader::Parser {
  explicit Parser(size_t limit) : fast_line_limit(limit), dom(limit) {}

  size_t fast_line_limit;
  simdjson::dom::parser dom;
  bool allocated = false;
  std::string copy;        // a line given without padding, with it
  nlohmann::json members;  // the listed members, as the strict reader took them
};

ThreatEventReader::ThreatEventReader(size_t fast_line_limit)
    : parser_(std::make_unique<Parser>(fast_line_limit)) {}
ThreatEventReader::ThreatEventReader(ThreatEventReader&&) noexcept = default;
ThreatEventReader& ThreatEventReader::operator=(ThreatEventReader&&) noexcept = default;
ThreatEventReader::~ThreatEventReader() = default;

Result<ThreatEventView> ThreatEventReader::read_view(std::string_view line, bool padded) {
  Parser& p = *parser_;
  if (line.size() <= p.fast_line_limit && p.fast_line_limit != 0) {
    if (!p.allocated) {
      // Nesting as deep as a line can hold: no valid line is refused for its depth (the parser is
      // not recursive; a level costs a few bytes of memory only when a line reaches it).
      if (p.dom.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, p.fast_line_limit / 2 + 2) !=
          simdjson::SUCCESS) {
        return fail("out of memory");
      }
      p.allocated = true;
    }
    const char* data = line.data();
    if (!padded) {
      p.copy.assign(line);
      p.copy.resize(line.size() + simdjson::SIMDJSON_PADDING);
      data = p.copy.data();
    }
    simdjson::dom::element root;
    const simdjson::error_code error = p.dom.parse(data, line.size(), false).get(root);
    if (error == simdjson::SUCCESS) {
      simdjson::dom::object object;
      if (root.get_object().get(object) != simdjson::SUCCESS) return fail("not a JSON object");
      RecordBuilder record;
      for (const simdjson::dom::key_value_pair field : object) {
        const Member member = member_of(field.key);
        if (member == kOther) continue;
        if (auto taken = record.take(member, value_of(field.value)); !taken) {
          return fail(std::move(taken.error()));
        }
      }
      return record.finish();
    }
    // simdjson refuses a number it cannot hold (beyond 64-bit integers or doubles) as it refuses
    // a malformed one; the strict reader, which skips the members not listed whatever their
    // numbers, tells which it is.
    if (error != simdjson::NUMBER_ERROR) {
      return fail(fmt::format("not valid JSON ({})", simdjson::error_message(error)));
    }
  }
  // The strict reader skips a byte order mark at the start of a file; in a line it is a fault.
  if (line.starts_with("\xEF\xBB\xBF")) return fail("not valid JSON (a byte order mark)");
  auto members = parse_json(line, kShape);
  if (!members) return fail(std::move(members.error()));
  p.members = std::move(*members);
  if (!p.members.is_object()) return fail("not a JSON object");
  RecordBuilder record;
  for (const auto& [name, value] : p.members.items()) {
    if (auto taken = record.take(member_of(name), value_of(value)); !taken) {
      return fail(std::move(taken.error()));
    }
  }
  return record.finish();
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
  // The line is valid: read whole once more, by a reader that keeps the last of a name given
  // twice and holds an integer beyond 64 bits as a double (numbers beyond a double are masked).
  nlohmann::json whole = nlohmann::json::parse(line, nullptr, false);
  if (whole.is_discarded()) {
    std::string masked(line);
    mask_wide_numbers(masked);
    whole = nlohmann::json::parse(masked, nullptr, false);
    if (whole.is_discarded()) return fail("not valid JSON");
  }
  for (auto& [name, value] : whole.items()) {
    if (member_of(name) == kOther) event.other[name] = std::move(value);
  }
  return event;
}

Result<ThreatEvent> read_threat_event(std::string_view line) {
  ThreatEventReader reader;
  return reader.read(line);
}

}  // namespace zentrik
