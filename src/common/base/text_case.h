// Letter case of UTF-8 text, for the texts the tool shows or compares "in upper/lower case".
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// `text` with every letter that has a one-to-one case mapping in Unicode converted ("élevé"
// becomes "ÉLEVÉ", "ΣΊΓΜΑ" becomes "σίγμα"); other characters, and byte sequences that are not
// well-formed UTF-8, are kept as they are. Mappings that change the length (ß to SS), depend on
// the context (a final σ) or on the language (Turkish dotted i) are not made: the C library's
// wide-character case functions, which do the work, have only the simple mappings. The result
// does not depend on the process locale.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace zentrik
