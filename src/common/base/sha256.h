// SHA-256 (FIPS 180-4) of a byte sequence.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrik {

// The 32-byte digest of `data`.
std::array<uint8_t, 32> sha256(std::string_view data);

// The digest as 64 lower-case hexadecimal digits, high nibble first.
std::string sha256_hex_digest(std::string_view data);

}  // namespace zentrik
