/*
 * Finds and removes leftover temporary files in a directory. is_temp_name matches a prefix
 * followed by six ASCII letters or digits. remove_own_temp_files lists the directory through a
 * second descriptor and collects the matching names first. It then checks each name again relative
 * to dir_fd before unlinking it.
 */
#include "common/base/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/base/file_descriptor.h"

namespace zentrik {

bool is_temp_name(std::string_view name, std::string_view prefix) {
  // The suffix is exactly six bytes: with prefix "x." only an eight-byte name can match.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (const char c : name.substr(prefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

int remove_own_temp_files(int dir_fd, std::string_view prefix) {
  // A second descriptor for the listing: closedir closes the one it is given.
  FileDescriptor list_fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!list_fd.valid()) return 0;
  DIR* dir = ::fdopendir(list_fd.get());
  if (dir == nullptr) return 0;
  // Released only after fdopendir succeeds; on failure list_fd still owns the descriptor and
  // closes it.
  list_fd.release();  // the listing owns it now
  // Names are gathered before any unlink, so the listing is not changed while readdir walks it.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temp_name(entry->d_name, prefix)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : names) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW examines a link itself, which S_ISREG then rejects, so a link's target
    // is never judged or removed.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A second hard link means the name is not the file's only one, so it stays.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace zentrik
