// The digests and signature checks of the update path, all from libsodium: no crypto of our own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrik {

// The 32-byte SHA-256 (FIPS 180-4) digest of `data`.
std::array<uint8_t, 32> sha256(std::string_view data);

// The SHA-256 digest as 64 lower-case hexadecimal digits, high nibble first.
std::string sha256_hex_digest(std::string_view data);

// The 64-byte BLAKE2b-512 digest of `data` (no key).
std::array<uint8_t, 64> blake2b_512(std::string_view data);

// True when `signature` is a valid Ed25519 signature of `message` by `public_key`.
bool ed25519_verify(const std::array<uint8_t, 64>& signature, std::string_view message,
                    const std::array<uint8_t, 32>& public_key);

// Decodes standard base64 with its padding; nullopt for anything else (a foreign character, white
// space, a missing or misplaced "=", bits left over).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zentrik
