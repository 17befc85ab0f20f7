// Which code points may start or continue an unquoted JSON5 key (an ECMAScript 5.1
// IdentifierName). The tables beyond ASCII come from the Unicode Character Database through
// scripts/gen-json5-identifiers (unicode_identifier_tables.inc names the Unicode version).
#pragma once

namespace zentrik::config {

// A letter of any script (categories Lu, Ll, Lt, Lm, Lo, Nl), "$" or "_".
bool is_identifier_start(char32_t c);

// An identifier start, a combining mark (Mn, Mc), a decimal digit (Nd), connector punctuation
// (Pc), U+200C ZERO WIDTH NON-JOINER or U+200D ZERO WIDTH JOINER.
bool is_identifier_part(char32_t c);

}  // namespace zentrik::config
