// Fuzz target: the managed overlay's record reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/managed_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zentrik::Result<zentrik::managed_config::ManagedConfig> config =
      zentrik::managed_config::parse(text);
  // Messages name members and places only; a long one would mean text was copied in.
  if (!config && config.error().message().size() > 160) __builtin_trap();
  return 0;
}
