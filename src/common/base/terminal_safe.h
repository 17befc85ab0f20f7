// Text from outside the host (the update server) made harmless to print: a terminal takes control
// characters as orders (a title change, a cleared screen, a rewritten line).
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// `text` decoded as UTF-8 with invalid sequences replaced by U+FFFD, and every control character
// (U+0000 to U+001F, U+007F, U+0080 to U+009F) replaced by "?".
std::string terminal_safe(std::string_view text);

}  // namespace zentrik
