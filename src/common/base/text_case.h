// Letter case of UTF-8 text, for the texts the tool shows or compares "in upper/lower case".
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// `text` with the full Unicode case mapping of every character ("élevé" becomes "ÉLEVÉ", "Straße"
// becomes "STRASSE", "İ" becomes "i̇", i followed by U+0307), the same on every system and in
// every locale. A capital sigma lowers to the final "ς" at the end of a word ("ΟΔΟΣ" becomes
// "οδος") and to "σ" elsewhere, as Unicode's Final_Sigma condition says; no mapping of a
// particular language (Turkish or Lithuanian i) is made. Byte sequences that are not
// well-formed UTF-8 are kept as they are. The tables come from the Unicode Character Database
// through scripts/gen-case-tables (case_tables.inc names the Unicode version).
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace zentrik
