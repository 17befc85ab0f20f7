// The TOML library's implementation, compiled once into the tool; every other file includes its
// declarations only.
#define TOML_IMPLEMENTATION
#include "common/config/formats/toml_library.h"
