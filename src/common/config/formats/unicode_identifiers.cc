/*
 * Decides whether a code point may start or continue an unquoted key: ASCII by direct comparisons,
 * anything from 0x80 up by binary search in range tables, and a part accepts all a start does plus
 * the follower ranges.
 */
#include "common/config/formats/unicode_identifiers.h"

#include <algorithm>
#include <iterator>

namespace zentrik::config {
namespace {

// An inclusive range of code points.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "common/config/formats/unicode_identifier_tables.inc"

bool in_ranges(const CodePointRange* begin, const CodePointRange* end, char32_t c) {
  const CodePointRange* it = std::upper_bound(
      begin, end, c, [](char32_t value, const CodePointRange& r) { return value < r.first; });
  // The range before the first one starting above c is the only one that can hold it, so the
  // tables must be sorted by first; 0xD7 lands after the range ending at 0xD6 and is refused.
  return it != begin && c <= std::prev(it)->last;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_identifier_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '$' || c == '_';
  return in_ranges(std::begin(kLetters), std::end(kLetters), c);
}

bool is_identifier_part(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '$' || c == '_' || (c >= '0' && c <= '9');
  return in_ranges(std::begin(kLetters), std::end(kLetters), c) ||
         in_ranges(std::begin(kFollowers), std::end(kFollowers), c);
}

}  // namespace zentrik::config
