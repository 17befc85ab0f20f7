#include "common/base/crypto.h"

#include <sodium.h>

#include <cstdlib>

namespace zentrik {
namespace {

// libsodium picks its implementations for this processor once, before any other call. Done on
// first use, not at start-up: only the update path needs it, and every other command starts
// without paying for it.
void ensure_sodium() {
  static const bool ready = [] {
    // sodium_init gives 1 when it had already run; below 0 only when no random source exists,
    // which none of the functions used here needs, but the library's contract is to stop.
    if (::sodium_init() < 0) std::abort();
    return true;
  }();
  (void)ready;
}

const unsigned char* bytes(std::string_view data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
  ensure_sodium();
  static_assert(crypto_hash_sha256_BYTES == 32);
  std::array<uint8_t, 32> digest;
  ::crypto_hash_sha256(digest.data(), bytes(data), data.size());
  return digest;
}

std::string sha256_hex_digest(std::string_view data) {
  const auto digest = sha256(data);
  std::string hex(digest.size() * 2 + 1, '\0');
  ::sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

std::array<uint8_t, 64> blake2b_512(std::string_view data) {
  ensure_sodium();
  static_assert(crypto_generichash_blake2b_BYTES_MAX == 64);
  std::array<uint8_t, 64> digest;
  ::crypto_generichash_blake2b(digest.data(), digest.size(), bytes(data), data.size(), nullptr, 0);
  return digest;
}

bool ed25519_verify(const std::array<uint8_t, 64>& signature, std::string_view message,
                    const std::array<uint8_t, 32>& public_key) {
  ensure_sodium();
  static_assert(crypto_sign_ed25519_BYTES == 64 && crypto_sign_ed25519_PUBLICKEYBYTES == 32);
  return ::crypto_sign_ed25519_verify_detached(signature.data(), bytes(message), message.size(),
                                               public_key.data()) == 0;
}

std::optional<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // No characters to skip and no end pointer: the whole text must be base64.
  if (::sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace zentrik
