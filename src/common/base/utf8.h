// UTF-8 checks and the lossy decoding used for text that other programs print.
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view text);

// `text` without leading and trailing white space (ASCII and the Unicode White_Space characters).
std::string_view trim(std::string_view text);

}  // namespace zentrik
