// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The largest file that read_file takes in by default. The files read whole with it are small:
// configuration files and the managed file of a few kilobytes, the sender status. 64 MiB is
// thousands of times any real one, yet keeps a runaway or hostile file from taking the memory of
// the host. The quarantine index, which grows for ever, is read with kNoReadFileLimit.
inline constexpr size_t kMaxReadFileSize = size_t{64} << 20;

// A limit no file reaches: for a file whose whole content the caller needs whatever its size (the
// quarantine index, which keeps every released entry for ever). Memory is then the only bound.
inline constexpr size_t kNoReadFileLimit = std::numeric_limits<size_t>::max() / 2;

// The whole file as bytes. Only a regular file is read (after following symbolic links); opening
// never blocks (on a FIFO, for instance). Errors: the system's ("No such file or directory (os
// error 2)", "Is a directory (os error 21)"), "{path} is not a regular file", "{path} is
// larger than {limit} bytes", when the file holds more than `limit` bytes, and "Cannot allocate
// memory (os error 12)" when the content does not fit in memory.
Result<std::string> read_file(const std::filesystem::path& path, size_t limit = kMaxReadFileSize);

// The whole file, which must be UTF-8; otherwise the error "stream did not contain valid UTF-8".
// Read as read_file reads it.
Result<std::string> read_file_utf8(const std::filesystem::path& path,
                                   size_t limit = kMaxReadFileSize);

// Replaces the file at `path` with `content` so that a crash leaves either the old file or the new
// one, never half of either: a temporary file in the same directory is written, flushed, synced
// and renamed over the path. An existing file's permission bits are kept, and its owner when run
// as root; a symbolic link at `path` is followed, so the link stays and its target is replaced.
// A new file gets `new_file_mode`, or 0666 less the umask when none is given. The error is the
// system's error of the step that failed; the original file is then untouched.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         std::optional<mode_t> new_file_mode = std::nullopt);

}  // namespace zentrik
