/*
 * Checks sha256_hex_digest against fixed hexadecimal digests: the standard's short messages, one
 * million 'a' bytes, and runs of 'a' whose lengths sit around the 64-byte block and its padding.
 */
#include "common/base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrik {
namespace {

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
  };
  for (const auto& [input, digest] : cases) {
    // A failure prints the input's length rather than the input, which can be a million bytes
    // long.
    EXPECT_EQ(sha256_hex_digest(input), digest) << input.size() << " bytes";
  }
}

TEST(Sha256, PaddingBoundaries) {
  // 55 bytes plus the 0x80 marker and the 8-byte length fill one 64-byte block exactly; 56 forces
  // a second block, and 64 and 65 cross a whole block of data.
  const std::pair<size_t, std::string> cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
  };
  for (const auto& [length, digest] : cases) {
    EXPECT_EQ(sha256_hex_digest(std::string(length, 'a')), digest) << length << " bytes";
  }
}

}  // namespace
}  // namespace zentrik
