#include "common/base/text_case.h"

#include <locale.h>
#include <wctype.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include "common/base/utf8.h"

namespace zentrik {
namespace {

// A locale whose character classes cover Unicode, made on first use so that commands that never
// change case (and --version) pay nothing for it. Its name differs between systems: glibc has
// "C.UTF-8", macOS "UTF-8" and the usual "en_US.UTF-8". None at all leaves ASCII to the fallback.
locale_t unicode_ctype() {
  static const locale_t locale = [] {
    for (const char* name : {"C.UTF-8", "UTF-8", "en_US.UTF-8"}) {
      if (locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    }
    return static_cast<locale_t>(0);
  }();
  return locale;
}

template <class Map>
std::string convert(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length;
    const char32_t c = decode_utf8(text, pos, &length);
    if (length == 0) {
      out += text[pos++];  // not UTF-8: kept as it is
      continue;
    }
    const char32_t mapped = map(c);
    // A mapping outside the Unicode scalar values would be a fault of the C library: keep c.
    if (mapped == c || mapped > 0x10FFFF || (mapped >= 0xD800 && mapped <= 0xDFFF)) {
      out.append(text.substr(pos, length));
    } else {
      append_utf8(out, mapped);
    }
    pos += length;
  }
  return out;
}

// Pure ASCII text, the usual case (severities, levels), needs no locale and no decoding.
bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) return ascii_upper(text);
  const locale_t locale = unicode_ctype();
  if (locale == static_cast<locale_t>(0)) return ascii_upper(text);
  return convert(text, [locale](char32_t c) {
    return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), locale));
  });
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  const locale_t locale = unicode_ctype();
  if (locale == static_cast<locale_t>(0)) return ascii_lower(text);
  return convert(text, [locale](char32_t c) {
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale));
  });
}

}  // namespace zentrik
