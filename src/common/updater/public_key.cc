// The update signing key of one program, compiled into it and not into the shared library, so
// that the tool, the test suite and the signed-update test program each pin their own.
#include "common/updater/signature.h"

#ifndef ZENTRIK_UPDATE_PUBLIC_KEY
#error "ZENTRIK_UPDATE_PUBLIC_KEY must be defined (empty for a build that pins no key)"
#endif

namespace zentrik {

std::string_view pinned_update_public_key() { return ZENTRIK_UPDATE_PUBLIC_KEY; }

}  // namespace zentrik
