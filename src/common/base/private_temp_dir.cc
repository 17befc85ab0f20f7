/*
 * Creates private directories and picks the base for temporary files. make_private_dir opens the
 * parent with open_dir_safely, then tries random names with mkdirat relative to that descriptor.
 * It opens the new directory without following links, checks its owner and sets its mode.
 * trusted_temp_base keeps TMPDIR only when the same open_dir_safely check passes, else returns
 * os_temp_dir with the reason.
 */
#include "common/base/private_temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>

#include "common/base/platform.h"
#include "common/base/safe_dirs.h"

namespace zentrik {
namespace fs = std::filesystem;

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // 62 characters, so indices 0 to 61 are equally likely.
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, '\0');
  for (char& c : suffix) c = kAlphabet[pick(random)];
  return suffix;
}

Result<PrivateDir> make_private_dir(const fs::path& parent, std::string_view prefix) {
  auto parent_fd = open_dir_safely(parent, DirRule::no_other_writer());
  if (!parent_fd) return fail(std::move(parent_fd.error()));
  // A taken name (EEXIST) tries another; any other error stops at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(prefix) + random_suffix();
    if (::mkdirat(parent_fd->get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return fail(Error::from_errno(errno).context((parent / name).string() + ": cannot create"));
    }
    // O_NOFOLLOW makes a link placed under the name fail to open instead of leading elsewhere.
    FileDescriptor fd(
        ::openat(parent_fd->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return fail(Error::from_errno(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail(Error::from_errno(errno));
    // The umask may have taken bits away, never added them; 0700 is set again all the same.
    if (st.st_uid != ::geteuid() || ::fchmod(fd.get(), 0700) != 0) {
      return fail((parent / name).string() + ": not a directory of this user");
    }
    return PrivateDir{parent / name, std::move(fd)};
  }
  // Reached only after 100 names that all existed.
  return fail(Error::from_errno(EEXIST).context(parent.string() + ": no free name"));
}

TempBase trusted_temp_base(const char* tmpdir) {
  if (tmpdir == nullptr || *tmpdir == '\0') return {os_temp_dir(), std::nullopt};
  auto checked = open_dir_safely(tmpdir, DirRule::no_other_writer());
  if (checked) return {tmpdir, std::nullopt};
  std::string why = checked.error().message();
  // The reason joins the message and each cause with ": ".
  for (const std::string& cause : checked.error().causes()) why += ": " + cause;
  return {os_temp_dir(), std::move(why)};
}

}  // namespace zentrik
