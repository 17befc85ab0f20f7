// Fresh directories that only this user can reach, for files that must not change between the
// moment they are checked and the moment they are used (a downloaded package, a saved
// configuration).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/base/file_descriptor.h"

namespace zentrik {

// A directory created by make_private_dir, with a descriptor on it.
struct PrivateDir {
  std::filesystem::path path;
  FileDescriptor fd;
};

// Creates `parent`/`prefix`XXXXXX (six random letters or digits) with mode 0700 whatever the
// umask. `parent` is reached by open_dir_safely under DirRule::no_other_writer(), so nobody but
// root and this user can rename the new directory away or put another in its place; any
// directory on the way that fails that is an error naming it.
Result<PrivateDir> make_private_dir(const std::filesystem::path& parent, std::string_view prefix);

// Where a private directory for the tool's temporary files goes.
struct TempBase {
  std::filesystem::path dir;
  // Set when TMPDIR was set but passed over: why, for a line on standard error.
  std::optional<std::string> tmpdir_refused;
};

// TMPDIR (when set and not empty) if every directory on its way passes
// DirRule::no_other_writer(); otherwise the operating system's temporary directory (the per-user
// one on macOS, /tmp elsewhere).
TempBase trusted_temp_base(const char* tmpdir);

// Six random letters or digits, as mkstemp fills its template.
std::string random_suffix();

}  // namespace zentrik
