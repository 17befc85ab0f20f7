// Fuzz target: the JSON configuration reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/formats/json_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zentrik::Result<zentrik::ConfigValue> tree =
      zentrik::config::parse_json_config(text, "fuzz.json");
  // Any tree that parses must carry the given origin at its root, and a mismatch traps so the
  // fuzzer records the input; parse failures are expected and ignored.
  if (tree && tree->origin != "fuzz.json") __builtin_trap();
  return 0;
}
