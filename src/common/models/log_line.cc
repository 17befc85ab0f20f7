#include "common/models/log_line.h"

#include "common/base/fast_json.h"

namespace zentrik {

Result<LogLine> read_log_line(std::string_view line) {
  FastJsonParser parser;
  if (auto parsed = parser.parse(line); !parsed) return fail(std::move(parsed.error()));
  LogLine out;
  for (const JsonValue& field : parser.root_members()) {
    if (field.key == "timestamp") {
      out.timestamp = field.string().value_or("");
    } else if (field.key == "event_id") {
      out.event_id = field.unsigned_integer().value_or(0);
    } else if (field.key == "provider_name") {
      out.provider_name = field.string().value_or("");
    } else if (field.key == "log_name") {
      out.log_name = field.string().value_or("");
    }
  }
  return out;
}

}  // namespace zentrik
