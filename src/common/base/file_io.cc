#include "common/base/file_io.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "common/base/file_descriptor.h"
#include "common/base/private_temp_dir.h"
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

Result<ReplacementFile> ReplacementFile::create(int dir_fd, std::string temp_prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temp_prefix + random_suffix();
    FileDescriptor fd(
        ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) return ReplacementFile(dir_fd, std::move(name), std::move(fd));
    if (errno != EEXIST) return fail(last_error());
  }
  return fail(Error::from_errno(EEXIST));
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : dir_fd_(other.dir_fd_),
      temp_name_(std::move(other.temp_name_)),
      fd_(std::move(other.fd_)),
      pending_(std::exchange(other.pending_, false)) {}

ReplacementFile::~ReplacementFile() {
  if (pending_) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
}

Status ReplacementFile::write(std::string_view data) { return write_all(fd_.get(), data); }

Status ReplacementFile::copy_from(int in_fd) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    if (auto written = write_all(fd_.get(), std::string_view(buffer, static_cast<size_t>(n)));
        !written) {
      return written;
    }
  }
}

Status ReplacementFile::commit(const std::string& name, mode_t mode, std::optional<Owner> owner) {
  if (::fsync(fd_.get()) != 0) return fail(last_error());
  // Owner and mode come last: until then the file is the running user's own with mode 0600, which
  // is how a later run recognises what a killed writer left. The owner goes first, since a change
  // of owner clears set-user-ID bits.
  if (owner && ::geteuid() == 0 && ::fchown(fd_.get(), owner->uid, owner->gid) != 0) {
    return fail(last_error());
  }
  if (::fchmod(fd_.get(), mode) != 0) return fail(last_error());
  if (fd_.close() != 0) return fail(last_error());
  if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name.c_str()) != 0) {
    return fail(last_error());
  }
  pending_ = false;
  // Make the rename itself durable; a failure here leaves a complete file either way.
  ::fsync(dir_fd_);
  return {};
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
  FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return fail(last_error());
  const std::string name = target->filename().string();
  auto file = ReplacementFile::create(dir_fd.get(), "." + name + ".");
  if (!file) return fail(file.error());
  if (auto written = file->write(content); !written) return written;
  std::optional<ReplacementFile::Owner> owner;
  if (exists) owner = ReplacementFile::Owner{old.st_uid, old.st_gid};
  return file->commit(name, mode, owner);
}

}  // namespace zentrik
