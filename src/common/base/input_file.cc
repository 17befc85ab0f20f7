#include "common/base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zentrik {

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  FileDescriptor fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return fail(Error::from_errno(errno));
  // Reads of a FIFO or a device wait as usual; only the open had to not wait.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return InputFile(std::move(fd));
}

Result<uint64_t> InputFile::size() const {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) return fail(Error::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

Status InputFile::seek(uint64_t offset) const {
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail(Error::from_errno(errno));
  return {};
}

}  // namespace zentrik
