// The version of the tool and of the shared library it ships with.
#pragma once

namespace zentrik {
inline constexpr const char* kToolVersion = "2.0.2";
}  // namespace zentrik
