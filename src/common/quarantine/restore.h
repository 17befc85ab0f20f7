// Giving one quarantined file back to its original path without writing through anything that
// another local user planted on the way.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The prefix of the temporary file of a copy across file systems, beside the original path.
inline constexpr std::string_view kRestoreTempPrefix = ".zentrik-restore.";

// Copies the regular file `src` (whose metadata is `src_st`) over `name` in the open directory
// `dir_fd` through a temporary file there, with the source's permission bits and, as root, its
// owner. On failure nothing is left behind and `name` is as it was; the source stays either way.
Status copy_into(const std::filesystem::path& src, const struct stat& src_st, int dir_fd,
                 const std::string& name);

// Moves the quarantined file `src` (whose metadata is `src_st`) to `dst`. The directory of `dst`
// is reached by open_dir_safely with DirRule::root_or(owner of the file), missing directories
// created (0777 before the umask); a link there is refused unless root made it in a directory of
// root's. Temporary files of an earlier, killed copy into that directory are removed first. Then
// a rename, else a copy (permission bits, owner when root) into a temporary file put in place by
// a rename, and the source removed. A file or link at `dst` is replaced, never followed.
Status restore_file(const std::filesystem::path& src, const struct stat& src_st,
                    const std::filesystem::path& dst);

}  // namespace zentrik
