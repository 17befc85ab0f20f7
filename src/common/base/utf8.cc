/*
 * Validates, decodes, encodes and trims UTF-8 under one rule set held in sequence_length, where
 * the lead byte fixes the sequence length and the allowed range of its second byte; that range is
 * what turns away overlong forms, surrogates and values past U+10FFFF. find_invalid_utf8 and
 * is_valid_utf8 walk the text one sequence at a time. decode_utf8 rebuilds the code point from the
 * bytes that were accepted. utf8_lossy uses the invalid-subpart length to decide how many bytes
 * one U+FFFD covers, and trim decodes from both ends. Every reading call needs `pos` below the
 * text's size.
 */
#include "common/base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace zentrik {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed; `*bad` receives the
// length of the maximal invalid subpart so lossy decoding replaces it with one U+FFFD.
size_t sequence_length(std::string_view s, size_t pos, size_t* bad) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(pos);
  *bad = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 could only give overlong forms of ASCII, so two-byte leads start at C2; continuation
  // bytes 80..BF and leads F5..FF fall to the final branch and are rejected alone.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // A second byte below A0 after E0 would encode a value below U+0800 (overlong), and one above
    // 9F after ED would give a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    // A second byte below 90 after F0 is overlong, and one above 8F after F4 goes past U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    // A sequence cut off by the end of the text is ill-formed, and `*bad` keeps the bytes accepted
    // so far: "\xE2\x80" at the end gives bad 2, so it gets one replacement.
    if (pos + i >= s.size()) return 0;
    const uint8_t b = byte(pos + i);
    // Only the second byte has the narrowed range; the bytes after it may be any continuation
    // byte.
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    *bad = i + 1;
  }
  return need;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

size_t utf8_sequence_length(std::string_view text, size_t pos) {
  size_t bad;
  return sequence_length(text, pos, &bad);
}

size_t find_invalid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t len = utf8_sequence_length(text, pos);
    if (len == 0) return pos;
    pos += len;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view text) {
  return find_invalid_utf8(text) == std::string_view::npos;
}

char32_t decode_utf8(std::string_view text, size_t pos, size_t* length) {
  size_t bad;
  *length = sequence_length(text, pos, &bad);
  const auto b = [&](size_t i) {
    return static_cast<char32_t>(static_cast<uint8_t>(text[pos + i]));
  };
  switch (*length) {
    case 0:
      return 0xFFFD;
    case 1:
      return b(0);
    case 2:
      // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Example: U+20AC writes E0|2 = E2, 80|0x02 = 82, then 80|0x2C = AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t bad;
    const size_t len = sequence_length(text, pos, &bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // The whole maximal invalid subpart is skipped, so a truncated E2 80 becomes one U+FFFD,
      // while C0 AF becomes two because C0 starts nothing.
      pos += bad;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len;
    // An ill-formed byte decodes as U+FFFD, which is not white space, so the loop stops there
    // instead of spinning on a length of 0.
    if (!is_white_space(decode_utf8(text, begin, &len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last code point.
    size_t start = end - 1;
    // At most three continuation bytes are stepped over, the most that a four-byte sequence holds.
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
      --start;
    }
    size_t len;
    const char32_t c = decode_utf8(text, start, &len);
    // A decode that does not end exactly at `end` means an ill-formed tail, and that tail is kept:
    // "x\xFF " trims to "x\xFF".
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace zentrik
