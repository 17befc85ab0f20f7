// Fuzz target: the strict JSON reader on arbitrary bytes. Whatever it accepts must survive a
// round trip through the writer, and the value offsets must lie inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zentrik::JsonValueOffsets offsets;
  const zentrik::Result<nlohmann::json> parsed = zentrik::parse_json(text, &offsets);
  if (!parsed) {
    if (!offsets.empty()) __builtin_trap();
    return 0;
  }
  for (const auto& [pointer, offset] : offsets) {
    if (offset >= size) __builtin_trap();
  }
  const zentrik::Result<nlohmann::json> again = zentrik::parse_json(parsed->dump());
  if (!again || *again != *parsed) __builtin_trap();
  return 0;
}
