// Fuzz target: any bytes through the INI reader; it must return a table or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/config/formats/ini_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = zentrik::config::parse_ini_config(text, "config.ini");
  if (doc ? !doc->is_table() : doc.error().message().empty()) __builtin_trap();
  return 0;
}
