// The TOML library, as every file of the tool includes it. Its consistency checks stay off in
// every build, as in the library's own release builds: in a debug build some malformed documents
// trip them, and the tool must refuse such a document, not stop.
#pragma once

#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_cast<void>(0)
#endif
#include <toml++/toml.h>
