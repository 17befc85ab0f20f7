// Signatures of update packages in the format of minisign (Ed25519): the vendor signs each
// package with its secret key, the tool checks it against the public key pinned in the build.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// A minisign public key: the base64 line of a `minisign.pub` file.
struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id;
  std::array<uint8_t, 32> key;
};

// A minisign signature file (`.minisig`), all four lines.
struct MinisignSignature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 of the file; "Ed" (legacy): over the file
  std::array<uint8_t, 8> key_id;
  std::array<uint8_t, 64> signature;
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature;  // over `signature` followed by `trusted_comment`
};

// The largest signature text read: the four lines with comments of minisign's longest.
inline constexpr size_t kMaxSignatureText = 4096;

// Reads the base64 line of a public key (white space around it ignored).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Reads the text of a signature file: "untrusted comment: ..." line, the signature line,
// "trusted comment: ..." line and the global signature line, each ended by "\n" (or "\r\n"; the
// last line's end may be missing). Anything more, or a text over kMaxSignatureText, is refused.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks `signature` of `file` as minisign does: same key id, the signature over the file (or
// over its BLAKE2b-512 when prehashed), and the global signature over the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::string_view file);

// The key id as minisign shows it ("untrusted comment: minisign public key 9C0F8E2C4B1D3A55"):
// the eight bytes as a little-endian number in upper-case hexadecimal, without leading zeros.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

// The update's check: with no pinned key (an empty text) everything passes and the `signature`
// member is not looked at. With one, `signature` (the member of the server's answer as it came:
// absent, null, or any JSON value) must be the text of a signature file that verifies `package`
// under that key. Every refusal is an error "Update signature ...".
Status verify_update_signature(std::string_view pinned_public_key,
                               const std::optional<nlohmann::json>& signature,
                               std::string_view package);

// The public key this build pins, as set at build time (ZENTRIK_UPDATE_PUBLIC_KEY); empty when the
// build pins none. Defined apart from the library, in the program that links it.
std::string_view pinned_update_public_key();

}  // namespace zentrik
