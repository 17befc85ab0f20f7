#include "common/models/log_line.h"

#include <fmt/format.h>
#include <simdjson.h>

#include "common/base/wide_numbers.h"

namespace zentrik {
namespace {

std::string string_or_empty(simdjson::dom::element value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

// A JSON integer from 0 to 2^64-1 ("-0", the integer zero, included); 0 for anything else.
// simdjson gives it for a signed integer that is not negative too, "-0" among them.
uint64_t unsigned_or_zero(simdjson::dom::element value) {
  uint64_t number = 0;
  if (value.get_uint64().get(number) != simdjson::SUCCESS) return 0;
  return number;
}

}  // namespace

Result<LogLine> read_log_line(std::string_view line) {
  // At most 20 lines of at most 80 KiB are read per run: a parser each, sized for its line, with
  // room for nesting as deep as the line holds so that no valid line is refused for its depth.
  simdjson::dom::parser parser;
  if (parser.allocate(line.size(), line.size() / 2 + 2) != simdjson::SUCCESS) {
    return fail("out of memory");
  }
  std::string text(line);
  text.resize(line.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element root;
  simdjson::error_code error = parser.parse(text.data(), line.size(), false).get(root);
  if (error == simdjson::NUMBER_ERROR) {
    // Any JSON value is read, also one with a number beyond 64-bit integers or doubles, which
    // simdjson refuses: such numbers are masked (no member the tool reads can take them), then
    // the line is read again; a malformed number is still refused.
    text.resize(line.size());
    if (mask_wide_numbers(text)) {
      text.resize(line.size() + simdjson::SIMDJSON_PADDING);
      error = parser.parse(text.data(), line.size(), false).get(root);
    }
  }
  if (error != simdjson::SUCCESS) {
    return fail(fmt::format("not valid JSON ({})", simdjson::error_message(error)));
  }
  LogLine out;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return out;
  // A name given twice is still JSON: its last value counts, as in most readers.
  for (const simdjson::dom::key_value_pair field : object) {
    if (field.key == "timestamp") {
      out.timestamp = string_or_empty(field.value);
    } else if (field.key == "event_id") {
      out.event_id = unsigned_or_zero(field.value);
    } else if (field.key == "provider_name") {
      out.provider_name = string_or_empty(field.value);
    } else if (field.key == "log_name") {
      out.log_name = string_or_empty(field.value);
    }
  }
  return out;
}

}  // namespace zentrik
