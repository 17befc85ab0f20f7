// Reaching a directory without letting another local user redirect the tool on the way: every
// directory of the path is opened from its parent's descriptor without following a symbolic link,
// a link is followed only where root made it, and each directory met is held to a rule about who
// may change it. The tool runs as root; a path through a directory that someone else controls is
// a path that someone else chooses.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/base/error.h"
#include "common/base/file_descriptor.h"

namespace zentrik {

// Who may control the directories on a path.
struct DirRule {
  enum class Kind {
    // Owned by root or by `owner`: giving a user's file back into that user's directories.
    kRootOrOwner,
    // Changeable by nobody but root and this process's user: owned by one of them and writable
    // by neither group nor others, or owned by root with the sticky bit set (as /tmp).
    kNoOtherWriter,
  };
  Kind kind;
  uid_t owner = 0;  // for kRootOrOwner

  static DirRule root_or(uid_t owner) { return {Kind::kRootOrOwner, owner}; }
  static DirRule no_other_writer() { return {Kind::kNoOtherWriter, 0}; }

  bool allows(const struct stat& dir) const;
};

// Opens the directory at `path` (made absolute against the working directory and normalised) one
// component at a time with O_NOFOLLOW. A symbolic link on the way is followed only when root owns
// both the link and the directory holding it (as /var -> private/var on macOS), at most 40 of
// them. Every directory reached, "/" included, must satisfy `rule`. With `create_mode`, missing
// directories are created with that mode (before the umask) and then opened the same way.
// Errors name the path and what was refused, over the system's error where there is one.
Result<FileDescriptor> open_dir_safely(const std::filesystem::path& path, const DirRule& rule,
                                       std::optional<mode_t> create_mode = std::nullopt);

}  // namespace zentrik
