/*
 * Parses minisign public keys and signature files, then checks a package against them with
 * Ed25519. The key and the signature's second line decode from base64 into a two-byte algorithm
 * tag, an eight-byte key id, and the key or the signature. The fourth line holds a global
 * signature over the signature bytes followed by the trusted comment. verify_minisign first
 * matches key ids, then checks the package (over its BLAKE2b-512 digest when the signature is
 * prehashed), then checks the global signature. An empty pinned key turns all checking off.
 */
#include "common/updater/signature.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "common/base/crypto.h"

namespace zentrik {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Copies the first N bytes; every caller here has checked the decoded size, so at least N bytes
// are always there.
template <size_t N>
std::array<uint8_t, N> take(std::string_view bytes) {
  std::array<uint8_t, N> out;
  std::memcpy(out.data(), bytes.data(), N);
  return out;
}

// The next line of `text` without its end ("\n" or "\r\n"), or nullopt when no line is left.
std::optional<std::string_view> next_line(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // Without a newline the rest of the text is the last line. Example: a\r\nb gives a, then b, then
  // nullopt.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view json_type(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::null:
      return "null";
    default:
      // Every other type, among them the integer, unsigned and float kinds, is reported as number.
      return "number";
  }
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& key_id) {
  uint64_t number = 0;
  // The last byte is shifted in first, so the first byte ends lowest: the id prints as a
  // little-endian number in uppercase hex without leading zeros. Example: bytes 01 followed by
  // seven zeros print as 1.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) number = number << 8 | *it;
  return fmt::format("{:X}", number);
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return fail("the public key is empty");
  // Trims surrounding whitespace so that a key with a trailing newline still decodes.
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  const auto raw = base64_decode(text);
  if (!raw) return fail("the public key is not base64");
  // 2 tag bytes, 8 key id bytes and 32 key bytes.
  if (raw->size() != 2 + 8 + 32) return fail("the public key does not have the size of one");
  if (raw->substr(0, 2) != "Ed") return fail("the public key is not an Ed25519 minisign key");
  return MinisignPublicKey{take<8>(std::string_view(*raw).substr(2)),
                           take<32>(std::string_view(*raw).substr(10))};
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (text.size() > kMaxSignatureText) {
    return fail(fmt::format("longer than {} bytes", kMaxSignatureText));
  }
  std::string_view rest = text;
  std::optional<std::string_view> lines[4];
  // Reads at most four lines. A newline after the fourth line is consumed by next_line and
  // accepted, while any further text leaves rest non-empty.
  for (auto& line : lines) line = next_line(rest);
  if (!rest.empty()) return fail("more than four lines");
  // next_line returns nullopt only once the text is used up, so a fourth line means the first
  // three exist too, which allows the dereferences below.
  if (!lines[3]) return fail("fewer than four lines");
  if (!lines[0]->starts_with(kUntrustedPrefix)) {
    return fail("the first line is not an untrusted comment");
  }
  if (!lines[2]->starts_with(kTrustedPrefix)) {
    return fail("the third line is not a trusted comment");
  }

  MinisignSignature signature;
  const auto raw = base64_decode(*lines[1]);
  if (!raw) return fail("the signature line is not base64");
  if (raw->size() != 2 + 8 + 64) return fail("the signature line does not have the size of one");
  // ED marks a signature over the file's BLAKE2b-512 digest; Ed marks one over the file itself.
  if (raw->substr(0, 2) == "ED") {
    signature.prehashed = true;
  } else if (raw->substr(0, 2) == "Ed") {
    signature.prehashed = false;
  } else {
    return fail("unknown signature algorithm");
  }
  signature.key_id = take<8>(std::string_view(*raw).substr(2));
  signature.signature = take<64>(std::string_view(*raw).substr(10));
  // The trusted comment is kept without its prefix, exactly as the global signature covers it.
  signature.trusted_comment = std::string(lines[2]->substr(kTrustedPrefix.size()));

  const auto global = base64_decode(*lines[3]);
  if (!global) return fail("the global signature line is not base64");
  if (global->size() != 64) return fail("the global signature does not have the size of one");
  signature.global_signature = take<64>(*global);
  return signature;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::string_view file) {
  // Key ids are compared before any cryptography, so a signature made with another key gets a
  // message that names both ids.
  if (signature.key_id != key.key_id) {
    return fail(fmt::format("made with another key (key id {}, this build trusts {})",
                            key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  bool signed_file = false;
  if (signature.prehashed) {
    const auto digest = blake2b_512(file);
    signed_file = ed25519_verify(
        signature.signature,
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()), key.key);
  } else {
    signed_file = ed25519_verify(signature.signature, file, key.key);
  }
  if (!signed_file) return fail("the package is not the one signed");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // trusted comment edited after signing fails here even when the file checks out.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()),
                     signature.signature.size());
  global += signature.trusted_comment;
  if (!ed25519_verify(signature.global_signature, global, key.key)) {
    return fail("the trusted comment is not the one signed");
  }
  return {};
}

Status verify_update_signature(std::string_view pinned_public_key,
                               const std::optional<nlohmann::json>& signature,
                               std::string_view package) {
  // An empty pinned key accepts any package, signed or not, and skips even the shape checks on the
  // signature.
  if (pinned_public_key.empty()) return {};
  auto key = parse_minisign_public_key(pinned_public_key);
  if (!key) {
    return fail(std::move(key.error())
                    .context("Update signature cannot be checked: the public key built into this "
                             "tool is not a minisign public key"));
  }
  // Checked after the key, so a build with an unusable key reports that first.
  if (!signature || signature->is_null()) {
    return fail("Update signature missing: this tool installs only packages signed by its vendor");
  }
  if (!signature->is_string()) {
    return fail(fmt::format(
        "Update signature malformed: expected the text of a minisign signature file, got {} {}",
        signature->is_array() || signature->is_object() ? "an" : "a", json_type(*signature)));
  }
  auto parsed = parse_minisign_signature(signature->get_ref<const std::string&>());
  if (!parsed) return fail("Update signature malformed: " + parsed.error().message());
  if (auto verified = verify_minisign(*key, *parsed, package); !verified) {
    return fail("Update signature invalid: " + verified.error().message());
  }
  return {};
}

}  // namespace zentrik
