// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The whole file as bytes; the error is the system's ("No such file or directory (os error 2)").
Result<std::string> read_file(const std::filesystem::path& path);

// The whole file, which must be UTF-8; otherwise the error "stream did not contain valid UTF-8".
Result<std::string> read_file_utf8(const std::filesystem::path& path);

// Replaces the file at `path` with `content` so that a crash leaves either the old file or the new
// one, never half of either: a temporary file in the same directory is written, flushed, synced
// and renamed over the path. An existing file's permission bits are kept, and its owner when run
// as root; a symbolic link at `path` is followed, so the link stays and its target is replaced.
// A new file gets `new_file_mode`, or 0666 less the umask when none is given. The error is the
// system's error of the step that failed; the original file is then untouched.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         std::optional<mode_t> new_file_mode = std::nullopt);

}  // namespace zentrik
