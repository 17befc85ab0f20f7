/*
 * Puts a quarantined file back at its original path. restore_file opens the destination's
 * directory through open_dir_safely and clears temporary files left by an earlier killed copy. It
 * then tries a rename, and if that fails it falls back to copy_into and removes the source.
 * copy_into reopens the source, checks the opened descriptor is a regular file, and writes it
 * through a ReplacementFile in that same directory, which is committed under the final name.
 */
#include "common/quarantine/restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/base/file_descriptor.h"
#include "common/base/file_io.h"
#include "common/base/leftovers.h"
#include "common/base/safe_dirs.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

Error errno_error() { return Error::from_errno(errno); }

}  // namespace

Status copy_into(const fs::path& src, const struct stat& src_st, int dir_fd,
                 const std::string& name) {
  // Not blocking on a FIFO: the type is checked before anything is read.
  FileDescriptor in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return fail(errno_error());
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return fail(errno_error());
  // The check uses the stat of the descriptor actually opened, not src_st, so a path swapped since
  // src_st was taken is judged by what would really be read.
  if (!S_ISREG(st.st_mode)) return fail("the source path is not a regular file");
  // A short fixed name: the destination's own name may already be as long as a name can be.
  auto out = ReplacementFile::create(dir_fd, std::string(kRestoreTempPrefix));
  if (!out) return fail(out.error());
  if (auto copied = out->copy_from(in.get()); !copied) return copied;
  // Masking with 07777 keeps only permission, set-ID and sticky bits, dropping the file-type bits
  // of st_mode.
  return out->commit(name, src_st.st_mode & 07777,
                     ReplacementFile::Owner{src_st.st_uid, src_st.st_gid});
}

Status restore_file(const fs::path& src, const struct stat& src_st, const fs::path& dst) {
  const std::string name = dst.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(dst.string() + ": not a file name");
  const fs::path parent = dst.has_parent_path() ? dst.parent_path() : fs::path(".");
  auto dir = open_dir_safely(parent, DirRule::root_or(src_st.st_uid), 0777);
  if (!dir) return fail(std::move(dir.error()));
  remove_own_temp_files(dir->get(), kRestoreTempPrefix);
  // src resolves against the working directory, while the name lands inside the directory already
  // opened safely.
  if (::renameat(AT_FDCWD, src.c_str(), dir->get(), name.c_str()) == 0) return {};
  if (auto copied = copy_into(src, src_st, dir->get(), name); !copied) return copied;
  ::unlink(src.c_str());
  return {};
}

}  // namespace zentrik
