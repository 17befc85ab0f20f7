#include "common/models/log_line.h"

#include "common/base/fast_json.h"

namespace zentrik {

Result<LogLine> read_log_line(std::string_view line) {
  FastJsonParser parser;
  auto root = parser.parse(line);
  if (!root) return fail(std::move(root.error()));
  LogLine out;
  const auto object = root->get_object();
  if (object.error() != simdjson::SUCCESS) return out;
  for (const auto field : object.value_unsafe()) {
    if (field.key == "timestamp") {
      out.timestamp = json_string(field.value).value_or("");
    } else if (field.key == "event_id") {
      out.event_id = json_unsigned(field.value).value_or(0);
    } else if (field.key == "provider_name") {
      out.provider_name = json_string(field.value).value_or("");
    } else if (field.key == "log_name") {
      out.log_name = json_string(field.value).value_or("");
    }
  }
  return out;
}

}  // namespace zentrik
