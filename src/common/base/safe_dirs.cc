#include "common/base/safe_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// As many links as a path lookup of the system itself follows.
constexpr int kMaxLinks = 40;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The components of `path` in order, without the root and without empty or "." parts.
void push_components(std::deque<std::string>& pending, const fs::path& path) {
  std::deque<std::string> parts;
  for (const fs::path& part : path.relative_path()) {
    const std::string& name = part.native();
    if (!name.empty() && name != ".") parts.push_back(name);
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::string refused(const fs::path& where, std::string_view what) {
  return where.string() + ": " + std::string(what);
}

}  // namespace

bool DirRule::allows(const struct stat& dir) const {
  if (!S_ISDIR(dir.st_mode)) return false;
  switch (kind) {
    case Kind::kRootOrOwner:
      return dir.st_uid == 0 || dir.st_uid == owner;
    case Kind::kNoOtherWriter: {
      const bool trusted_owner = dir.st_uid == 0 || dir.st_uid == ::geteuid();
      if (trusted_owner && (dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
      // Others may add names but only root may take away or rename what is not theirs.
      return dir.st_uid == 0 && (dir.st_mode & S_ISVTX) != 0;
    }
  }
  return false;
}

Result<FileDescriptor> open_dir_safely(const fs::path& path, const DirRule& rule,
                                       std::optional<mode_t> create_mode) {
  if (path.native().find('\0') != std::string::npos) {
    return fail("file name contained an unexpected NUL byte");
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return fail(Error::from_errno(ec.value()));

  FileDescriptor dir(::open("/", kDirFlags));
  if (dir.get() < 0) return fail(Error::from_errno(errno).context(refused("/", "cannot open")));
  struct stat dir_st;
  if (::fstat(dir.get(), &dir_st) != 0) return fail(Error::from_errno(errno));
  if (!rule.allows(dir_st)) return fail(refused("/", "directory not trusted"));

  fs::path where = "/";  // what has been walked, as the messages show it
  std::deque<std::string> pending;
  push_components(pending, absolute);
  int links = 0;
  bool created = false;
  while (!pending.empty()) {
    const std::string name = pending.front();
    const fs::path here = where / name;
    int fd = ::openat(dir.get(), name.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT && create_mode && !created) {
      if (::mkdirat(dir.get(), name.c_str(), *create_mode) != 0 && errno != EEXIST) {
        return fail(Error::from_errno(errno).context(refused(here, "cannot create")));
      }
      created = true;  // opened on the next turn; a second ENOENT is an error
      continue;
    }
    created = false;
    if (fd < 0) {
      const int err = errno;
      struct stat link_st;
      const bool is_link = (err == ELOOP || err == ENOTDIR || err == EMLINK) &&
                           ::fstatat(dir.get(), name.c_str(), &link_st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISLNK(link_st.st_mode);
      if (!is_link) return fail(Error::from_errno(err).context(refused(here, "cannot open")));
      // Only a link that root made in a directory that only root can change is taken: anyone
      // else's link could point anywhere, and root would follow it.
      if (link_st.st_uid != 0 || dir_st.st_uid != 0) {
        return fail(refused(here, "symbolic link not made by root"));
      }
      if (++links > kMaxLinks) return fail(Error::from_errno(ELOOP).context(here.string()));
      std::string target(static_cast<size_t>(link_st.st_size) + 1, '\0');
      const ssize_t n = ::readlinkat(dir.get(), name.c_str(), target.data(), target.size());
      if (n < 0) return fail(Error::from_errno(errno).context(refused(here, "cannot read link")));
      if (static_cast<size_t>(n) >= target.size()) return fail(refused(here, "link changed"));
      target.resize(static_cast<size_t>(n));
      pending.pop_front();
      const fs::path target_path(target);
      if (target_path.is_absolute()) {
        FileDescriptor root(::open("/", kDirFlags));
        if (root.get() < 0) return fail(Error::from_errno(errno));
        dir = std::move(root);
        if (::fstat(dir.get(), &dir_st) != 0) return fail(Error::from_errno(errno));
        if (!rule.allows(dir_st)) return fail(refused("/", "directory not trusted"));
        where = "/";
      }
      push_components(pending, target_path);
      continue;
    }
    FileDescriptor next(fd);
    struct stat next_st;
    if (::fstat(next.get(), &next_st) != 0) return fail(Error::from_errno(errno));
    if (!rule.allows(next_st)) return fail(refused(here, "directory that another user controls"));
    dir = std::move(next);
    dir_st = next_st;
    where = name == ".." ? where.parent_path() : here;
    pending.pop_front();
  }
  return dir;
}

}  // namespace zentrik
