#include "common/base/text_case.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/base/utf8.h"

namespace zentrik {
namespace {

// Code points first, first + stride, ... last map by adding delta; a stride of 0 marks one code
// point that maps to several, the expansion numbered delta.
struct CaseRange {
  char32_t first;
  char32_t last;
  int32_t delta;
  uint8_t stride;
};

// Up to three code points; unused places are 0 (no mapping produces U+0000).
struct CaseExpansion {
  char32_t code_points[3];
};

constexpr uint8_t kCased = 1;
constexpr uint8_t kCaseIgnorable = 2;

struct PropertyRange {
  char32_t first;
  char32_t last;
  uint8_t flags;
};

#include "common/base/case_tables.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

// The entry of `table` (sorted, ranges apart) whose range holds `c`, or null.
template <class Range, size_t N>
const Range* find_range(const Range (&table)[N], char32_t c) {
  const Range* after = std::upper_bound(std::begin(table), std::end(table), c,
                                        [](char32_t v, const Range& r) { return v < r.first; });
  if (after == std::begin(table)) return nullptr;
  const Range* range = after - 1;
  return c <= range->last ? range : nullptr;
}

uint8_t case_properties(char32_t c) {
  const PropertyRange* range = find_range(kCaseProperties, c);
  return range ? range->flags : 0;
}

// Appends the mapping of `c` (not ASCII) from `ranges`; false when it has none.
template <size_t N, size_t M>
bool append_mapped(std::string& out, char32_t c, const CaseRange (&ranges)[N],
                   const CaseExpansion (&expansions)[M]) {
  const CaseRange* range = find_range(ranges, c);
  if (!range) return false;
  if (range->stride == 0) {
    for (const char32_t m : expansions[range->delta].code_points) {
      if (m != 0) append_utf8(out, m);
    }
    return true;
  }
  if ((c - range->first) % range->stride != 0) return false;
  append_utf8(out, static_cast<char32_t>(static_cast<int32_t>(c) + range->delta));
  return true;
}

// Unicode's Final_Sigma after the capital sigma that ends at byte `end`: no cased letter follows,
// past any case-ignorable characters. A byte that is not UTF-8 ends the word as a space would.
bool nothing_cased_follows(std::string_view text, size_t end) {
  size_t pos = end;
  while (pos < text.size()) {
    size_t length;
    const char32_t c = decode_utf8(text, pos, &length);
    if (length == 0) return true;
    const uint8_t flags = case_properties(c);
    if (!(flags & kCaseIgnorable)) return !(flags & kCased);
    pos += length;
  }
  return true;
}

template <size_t N, size_t M>
std::string convert(std::string_view text, const CaseRange (&ranges)[N],
                    const CaseExpansion (&expansions)[M], bool lower) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Whether a cased letter comes before, past case-ignorable characters: the other half of the
  // final-sigma condition. Kept only for text that holds a capital sigma at all.
  const bool has_sigma = lower && text.find("\xCE\xA3") != std::string_view::npos;
  bool after_cased = false;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = static_cast<unsigned char>(text[pos]);
    size_t length = 1;
    if (c >= 0x80) {
      c = decode_utf8(text, pos, &length);
      if (length == 0) {
        out += text[pos++];  // not UTF-8: kept as it is, and a break like a space
        after_cased = false;
        continue;
      }
    }
    if (c < 0x80) {
      const bool change = lower ? c >= 'A' && c <= 'Z' : c >= 'a' && c <= 'z';
      out += static_cast<char>(change ? c ^ 0x20 : c);
    } else if (has_sigma && c == kCapitalSigma) {
      append_utf8(out, after_cased && nothing_cased_follows(text, pos + length) ? kFinalSigma
                                                                                : kSmallSigma);
    } else if (!append_mapped(out, c, ranges, expansions)) {
      out.append(text.substr(pos, length));
    }
    if (has_sigma) {
      const uint8_t flags = case_properties(c);
      if (!(flags & kCaseIgnorable)) after_cased = flags & kCased;
    }
    pos += length;
  }
  return out;
}

// Pure ASCII text, the usual case (severities, levels), needs no decoding and no table.
bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) return ascii_upper(text);
  return convert(text, kUpperRanges, kUpperExpansions, false);
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  return convert(text, kLowerRanges, kLowerExpansions, true);
}

}  // namespace zentrik
