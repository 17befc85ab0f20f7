#include "common/quarantine_restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/base/file_descriptor.h"
#include "common/base/leftovers.h"
#include "common/base/private_temp_dir.h"
#include "common/base/safe_dirs.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

Error errno_error() { return Error::from_errno(errno); }

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error());
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Copies the regular file `src` into a new temporary file of `dir_fd`, gives it `src_st`'s mode
// (and owner, as root), and renames it over `name`. On failure nothing is left behind.
Status copy_into(const fs::path& src, const struct stat& src_st, int dir_fd,
                 const std::string& name) {
  // Not blocking on a FIFO: the type is checked before anything is read.
  FileDescriptor in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return fail(errno_error());
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return fail(errno_error());
  if (!S_ISREG(st.st_mode)) return fail("the source path is not a regular file");

  std::string temp;
  FileDescriptor out(-1);
  for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
    // A short fixed name: the destination's own name may already be as long as a name can be.
    temp = std::string(kRestoreTempPrefix) + random_suffix();
    out = FileDescriptor(
        ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0 && errno != EEXIST) return fail(errno_error());
  }
  if (out.get() < 0) return fail(Error::from_errno(EEXIST));

  Status copied = [&]() -> Status {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno_error());
      }
      if (auto written = write_all(out.get(), buffer, static_cast<size_t>(n)); !written) {
        return written;
      }
    }
    if (::fsync(out.get()) != 0) return fail(errno_error());
    // Owner and mode come last: until then the file is root's own with mode 0600, which is how
    // the next run recognises what a killed copy left. The owner goes first, since a change of
    // owner clears set-user-ID bits.
    if (::geteuid() == 0 && ::fchown(out.get(), src_st.st_uid, src_st.st_gid) != 0) {
      return fail(errno_error());
    }
    if (::fchmod(out.get(), src_st.st_mode & 07777) != 0) return fail(errno_error());
    return {};
  }();
  if (out.close() != 0 && copied) copied = fail(errno_error());
  if (copied && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
    copied = fail(errno_error());
  }
  if (!copied) ::unlinkat(dir_fd, temp.c_str(), 0);
  return copied;
}

}  // namespace

Status restore_file(const fs::path& src, const struct stat& src_st, const fs::path& dst) {
  const std::string name = dst.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(dst.string() + ": not a file name");
  const fs::path parent = dst.has_parent_path() ? dst.parent_path() : fs::path(".");
  auto dir = open_dir_safely(parent, DirRule::root_or(src_st.st_uid), 0777);
  if (!dir) return fail(std::move(dir.error()));
  remove_own_temp_files(dir->get(), kRestoreTempPrefix);
  if (::renameat(AT_FDCWD, src.c_str(), dir->get(), name.c_str()) == 0) return {};
  if (auto copied = copy_into(src, src_st, dir->get(), name); !copied) return copied;
  ::unlink(src.c_str());
  return {};
}

}  // namespace zentrik
