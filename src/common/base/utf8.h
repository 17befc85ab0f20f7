// UTF-8 checks and the lossy decoding used for text that other programs print.
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence that starts at byte `pos` of `text`, or 0 when the
// bytes there are ill-formed (overlong, surrogate, above U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view text, size_t pos);

// Offset of the first byte of `text` that does not start a well-formed sequence, or npos.
size_t find_invalid_utf8(std::string_view text);

// The code point of the well-formed sequence at byte `pos` of `text`, with its length in
// `*length`; U+FFFD and a length of 0 when the bytes there are ill-formed.
char32_t decode_utf8(std::string_view text, size_t pos, size_t* length);

// Appends the UTF-8 encoding of `c`, which must be a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// `text` with every ill-formed sequence replaced by U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view text);

// `text` with the ASCII letters in lower case / upper case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// `text` without leading and trailing white space (ASCII and the Unicode White_Space characters).
std::string_view trim(std::string_view text);

}  // namespace zentrik
