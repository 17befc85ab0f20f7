// The one bound on nesting shared by every reader of outside text.
#pragma once

#include <cstddef>

namespace zentrik {

// Deepest nesting of tables, lists, arrays and objects (and parts of a dotted key or section
// name) that any reader of the tool accepts: JSON, the configuration formats, the config.toml
// text tools. Real files use three or four levels; the bound keeps a hostile file from
// exhausting the stack in a parser or in the recursive steps that follow it (conversion,
// merging, destruction of the tree).
inline constexpr size_t kMaxNesting = 128;

}  // namespace zentrik
