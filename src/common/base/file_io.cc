#include "common/base/file_io.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "common/base/file_descriptor.h"
#include "common/base/utf8.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

Error last_error() { return Error::from_errno(errno); }

// Follows symbolic links at `path` (also dangling ones) to the file that is to be replaced.
Result<fs::path> final_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return fail(last_error());
    buffer.resize(static_cast<size_t>(n));
    fs::path target(buffer);
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return fail(Error::from_errno(ELOOP));
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Reads an open file to its end, refusing more than `limit` bytes.
template <class TooLarge>
Result<std::string> read_content(int fd, size_t expected, size_t limit, TooLarge too_large) {
  std::string content;
  content.reserve(expected);
  char buffer[65536];
  for (;;) {
    // The size can change while the file is read: stop one byte past the limit either way.
    const size_t wanted = std::min(sizeof buffer, limit + 1 - content.size());
    const ssize_t n = ::read(fd, buffer, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > limit) return too_large();
  }
  return content;
}

}  // namespace

Result<std::string> read_file(const fs::path& path, size_t limit) {
  // O_NONBLOCK so that opening a FIFO returns at once (it is then refused as not regular); on a
  // regular file the flag changes nothing.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(last_error());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(Error::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(path.string() + " is not a regular file");
  const auto too_large = [&] {
    return fail(fmt::format("{} is larger than {} bytes", path.string(), limit));
  };
  if (static_cast<uintmax_t>(st.st_size) > limit) return too_large();
  try {
    return read_content(fd.get(), static_cast<size_t>(st.st_size), limit, too_large);
  } catch (const std::bad_alloc&) {
    return fail(Error::from_errno(ENOMEM));
  }
}

Result<std::string> read_file_utf8(const fs::path& path, size_t limit) {
  auto content = read_file(path, limit);
  if (content && !is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return content;
}

Status write_file_atomic(const fs::path& path, std::string_view content,
                         std::optional<mode_t> new_file_mode) {
  auto target = final_target(path);
  if (!target) return fail(target.error());

  struct stat old;
  const bool exists = ::stat(target->c_str(), &old) == 0;
  mode_t mode;
  if (exists) {
    mode = old.st_mode & 07777;
  } else if (new_file_mode) {
    mode = *new_file_mode;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  const fs::path dir = target->has_parent_path() ? target->parent_path() : fs::path(".");
  std::string temp_name = ".";
  temp_name += target->filename().string();
  temp_name += ".XXXXXX";
  std::string temp = (dir / temp_name).string();
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return fail(last_error());

  auto step = [&]() -> Status {
    if (auto written = write_all(fd.get(), content); !written) return written;
    if (::fchmod(fd.get(), mode) != 0) return fail(last_error());
    if (exists && ::geteuid() == 0 && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      return fail(last_error());
    }
    if (::fsync(fd.get()) != 0) return fail(last_error());
    if (fd.close() != 0) return fail(last_error());
    if (::rename(temp.c_str(), target->c_str()) != 0) return fail(last_error());
    return {};
  }();
  if (!step) {
    ::unlink(temp.c_str());
    return step;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

}  // namespace zentrik
