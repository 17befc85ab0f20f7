/*
 * Makes text printable by first repairing invalid UTF-8, then replacing C0 controls, DEL and C1
 * controls with '?', one code point at a time.
 */
#include "common/base/terminal_safe.h"

#include "common/base/utf8.h"

namespace zentrik {

std::string terminal_safe(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t pos = 0; pos < valid.size();) {
    size_t length = 1;
    const char32_t c = decode_utf8(valid, pos, &length);
    if (length == 0) length = 1;  // not reached: the text was made valid above
    // Tab and newline fall below 0x20, so they become '?' as well.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      out += '?';
    } else {
      out.append(valid, pos, length);
    }
    pos += length;
  }
  return out;
}

}  // namespace zentrik
