/*
 * Checks each libsodium wrapper against known vectors. SHA-256 is checked through both its hex and
 * its byte form, BLAKE2b-512 on one input, and Ed25519 verification must accept one signature and
 * reject three single changes to it.
 */
#include "common/base/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrik {
namespace {

// Writes lower-case hex, high nibble first, the same form that sha256_hex_digest returns, so both
// digest forms compare against one expected string.
std::string hex(const auto& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

template <size_t N>
std::array<uint8_t, N> unhex(std::string_view text) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    // Reads each pair of hex digits into one byte. The text must hold at least 2N digits: a short
    // text or a pair that is not hex makes substr or std::stoi throw, which fails the test.
    out[i] = static_cast<uint8_t>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
  }
  return out;
}

// The standard's examples, and lengths around the block and padding boundaries (55, 56, 63, 64
// and 65 bytes), whose digests were taken from an independent implementation.
TEST(Sha256, KnownDigests) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
  };
  // Each case goes through both sha256_hex_digest and hex(sha256(...)), so the library's hex
  // formatting and the test's own must agree byte for byte.
  for (const auto& [input, digest] : cases) {
    EXPECT_EQ(sha256_hex_digest(input), digest) << input.size() << " bytes";
    EXPECT_EQ(hex(sha256(input)), digest) << input.size() << " bytes";
  }
}

// RFC 7693, appendix A.
TEST(Blake2b512, KnownDigest) {
  EXPECT_EQ(hex(blake2b_512("abc")),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// RFC 8032, section 7.1, test 1 (the empty message), and the same signature made useless by one
// changed bit, a changed message or another key.
TEST(Ed25519, VerifiesOnlyTheSignedMessageUnderItsKey) {
  const auto key = unhex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto signature = unhex<64>(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
      "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(ed25519_verify(signature, "", key));
  EXPECT_FALSE(ed25519_verify(signature, "x", key));
  auto flipped = signature;
  // One flipped bit in byte 10 changes the first half of the signature, and verification must then
  // fail.
  flipped[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(flipped, "", key));
  auto other_key = key;
  // A one-bit change in the key's first byte gives a different public key, which must not accept
  // the signature.
  other_key[0] ^= 1;
  EXPECT_FALSE(ed25519_verify(signature, "", other_key));
}

}  // namespace
}  // namespace zentrik
