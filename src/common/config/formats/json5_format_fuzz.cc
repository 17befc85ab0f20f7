// Fuzz target: the JSON5 configuration reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/formats/json5_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zentrik::Result<zentrik::ConfigValue> tree =
      zentrik::config::parse_json5_config(text, "fuzz.json5");
  if (tree && tree->origin != "fuzz.json5") __builtin_trap();
  // Messages are a fixed kind and a place; a long one would mean text was copied in.
  if (!tree && tree.error().message().size() > 100) __builtin_trap();
  return 0;
}
