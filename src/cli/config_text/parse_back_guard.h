// The last check before config.toml is replaced: a rewrite never turns a file the loader reads
// into one it refuses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik::config_text {

// Fails with "Impossible d'ecrire {path}" over the reader's message when `old_text` parsed as
// TOML and `new_text` does not, or when `old_text` nests deeper than the reader accepts; succeeds
// otherwise (also when neither parses).
Status check_still_parses(const std::filesystem::path& path, std::string_view old_text,
                          std::string_view new_text);

// The TOML reader's message for `text` ("TOML parse error at line 2, column 5: ..."), or nothing
// when it parses.
std::optional<std::string> toml_parse_error(std::string_view text);

}  // namespace zentrik::config_text
