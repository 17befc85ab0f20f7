// Fuzz target: any bytes through the YAML reader; it must return a tree or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/formats/yaml_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = zentrik::config::parse_yaml_config(text, "config.yaml");
  if (!doc && doc.error().message().empty()) __builtin_trap();
  return 0;
}
