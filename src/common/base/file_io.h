// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/base/error.h"
#include "common/base/file_descriptor.h"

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

// A new file that replaces another in one step: it is written under a temporary name in the
// destination's directory and renamed over the destination only once complete and synced, so a
// crash leaves either the old file or the new one, never half of either. Until commit() succeeds
// the destination is as it was; dropping the object before removes the temporary file.
class ReplacementFile {
 public:
  // A new empty file named `temp_prefix` followed by six random letters or digits, created with
  // mode 0600 in the open directory `dir_fd` (not owned: it must stay open until commit), never
  // through a link. The error is the system's.
  static Result<ReplacementFile> create(int dir_fd, std::string temp_prefix);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  Status write(std::string_view data);
  // Appends what is left to read of the open file `in_fd`.
  Status copy_from(int in_fd);

  // Syncs the content, gives the file `owner` (user and group; only when running as root, since
  // nobody else can give a file away) and then `mode`, closes it and renames it over `name` in
  // the directory, and syncs the directory. On failure the temporary file is removed and the
  // destination is as it was.
  struct Owner {
    uid_t uid;
    gid_t gid;
  };
  Status commit(const std::string& name, mode_t mode, std::optional<Owner> owner = std::nullopt);

 private:
  ReplacementFile(int dir_fd, std::string temp_name, FileDescriptor fd)
      : dir_fd_(dir_fd), temp_name_(std::move(temp_name)), fd_(std::move(fd)) {}

  int dir_fd_;
  std::string temp_name_;
  FileDescriptor fd_;
  bool pending_ = true;  // the temporary file exists and is this object's to remove
};

// Replaces the file at `path` with `content` so that a crash leaves either the old file or the new
// one, never half of either: a temporary file in the same directory is written, flushed, synced
// and renamed over the path. An existing file's permission bits are kept, and its owner when run
// as root; a symbolic link at `path` is followed, so the link stays and its target is replaced.
// A new file gets `new_file_mode`, or 0666 less the umask when none is given. The error is the
// system's error of the step that failed; the original file is then untouched.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         std::optional<mode_t> new_file_mode = std::nullopt);

}  // namespace zentrik
