// TOML text as the toml++ library reads it, behind the nesting guard of the configuration
// reader: every parse of TOML text in the tool goes through parse_toml_document.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/config/formats/toml_library.h"

namespace zentrik::config {

// Why a TOML text was refused: the message ("TOML parse error at line 3, column 7: ...") and
// whether it is refused for nesting deeper than kMaxNesting levels (tables, arrays, inline tables
// and the parts of dotted keys), a limit of the reader rather than a fault of the syntax.
struct TomlRefusal {
  std::string message;
  bool too_deep = false;
};

// The document `text` with each node's place in the text (node.source()). Nesting is measured
// before the library sees the text, since it recurses once per part of a dotted key without a
// bound of its own.
std::expected<toml::table, TomlRefusal> parse_toml_document(std::string_view text);

}  // namespace zentrik::config
