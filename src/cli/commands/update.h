// `--update`: asks the management server for a newer version, downloads, verifies and installs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zentrik {

// " (45.3 MB)" for a size in bytes (MB being 2^20 bytes, one decimal, an exact tie rounded to
// the even digit), or "" without a size.
std::string size_suffix(std::optional<uint64_t> size_bytes);

}  // namespace zentrik
