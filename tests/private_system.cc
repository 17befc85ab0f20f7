/*
 * Gives one run of the tool its own mount namespace in which /tmp, /etc/zentrik and the rest of
 * /etc are redirected to directories under a temporary root. The constructor creates those
 * directories, picks the top-level /tmp directories the run must still see, and prepares every
 * path string that enter() needs. enter() returns a closure for the child: it unshares, makes
 * mounts private, covers scratch, /etc, /etc/zentrik and /tmp, then binds the kept directories
 * back in. available() tells tests whether that is possible here.
 */
#include "private_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/base/file_descriptor.h"

namespace zentrik::testing {
namespace fs = std::filesystem;

// For each kept path under /tmp, only its first component is kept: /tmp/build-x/tests gives
// /tmp/build-x, while /home/u/src gives a relative path starting with ".." and is skipped.
PrivateSystem::PrivateSystem(std::vector<fs::path> keep) {
  // Other users (the attack tests' uid 65534) must reach what lies inside.
  ::chmod(root_.path().c_str(), 0755);
  fs::create_directories(tmp());
  ::chmod(tmp().c_str(), 01777);
  fs::create_directories(etc_zentrik());
  fs::create_directories(root_.path() / "scratch");
  // The source and build trees stay visible too when they lie in /tmp themselves, as a clone in
  // /tmp puts them (the stand-ins on PATH live there): the directory right under /tmp is kept.
  keep.push_back(ZENTRIK_SOURCE_DIR);
  // The directory holding the running test binary.
  keep.push_back(fs::read_symlink("/proc/self/exe").parent_path());
  for (const fs::path& dir : keep) {
    const fs::path below = dir.lexically_relative("/tmp");
    if (below.empty() || *below.begin() == "..") continue;
    const std::string top = "/tmp/" + below.begin()->string();
    // Two kept paths under the same top directory yield one entry.
    if (std::find(keep_.begin(), keep_.end(), top) == keep_.end()) keep_.push_back(top);
  }
  scratch_ = (root_.path() / "scratch").string();
  // The upper and work directories live in scratch; enter() creates them only after mounting a
  // tmpfs there.
  overlay_options_ = "lowerdir=/etc,upperdir=" + scratch_ + "/u,workdir=" + scratch_ + "/w";
  tmp_ = tmp().string();
  etc_zentrik_ = etc_zentrik().string();
}

// For example, /tmp/zentrik_update_backup maps to tmp()/zentrik_update_backup.
fs::path PrivateSystem::host(const fs::path& in_run) const {
  return tmp() / in_run.lexically_relative("/tmp");
}

std::function<bool()> PrivateSystem::enter() const {
  // The closure captures this, so the PrivateSystem must outlive its call. It stops at the first
  // failing step and returns false, leaving earlier mounts in place.
  return [this]() -> bool {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Private propagation keeps the mounts below out of the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    FileDescriptor fds[8];
    // Only the first eight kept directories are handled; any beyond that are ignored.
    const size_t count = keep_.size() < 8 ? keep_.size() : 8;
    for (size_t i = 0; i < count; ++i) {
      // Opened now because once /tmp is bound over (229) these paths resolve inside tmp() instead.
      fds[i].reset(::open(keep_[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!fds[i].valid()) return false;
    }
    if (::mount("tmpfs", scratch_.c_str(), "tmpfs", 0, nullptr) != 0) return false;
    char upper[4096], work[4096];
    const size_t n = scratch_.size();
    // Room is needed for scratch_, "/u" and the terminating NUL.
    if (n + 3 > sizeof upper) return false;
    __builtin_memcpy(upper, scratch_.c_str(), n);
    __builtin_memcpy(upper + n, "/u", 3);
    __builtin_memcpy(work, scratch_.c_str(), n);
    __builtin_memcpy(work + n, "/w", 3);
    if (::mkdir(upper, 0755) != 0 || ::mkdir(work, 0755) != 0) return false;
    if (::mount("overlay", "/etc", "overlay", 0, overlay_options_.c_str()) != 0) return false;
    // EEXIST is accepted because the overlay may already show an /etc/zentrik from the real /etc.
    if (::mkdir("/etc/zentrik", 0755) != 0 && errno != EEXIST) return false;
    if (::mount(etc_zentrik_.c_str(), "/etc/zentrik", nullptr, MS_BIND, nullptr) != 0) {
      return false;
    }
    if (::mount(tmp_.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) return false;
    for (size_t i = 0; i < count; ++i) {
      char source[64] = "/proc/self/fd/";
      int digits[12], d = 0;
      // Writes the descriptor's digits after the 14-character "/proc/self/fd/" prefix: fd 17 gives
      // digits {7, 1}, read back as "/proc/self/fd/17". The d == 0 test makes fd 0 produce "0".
      for (int v = fds[i].get(); v > 0 || d == 0; v /= 10) digits[d++] = v % 10;
      size_t pos = 14;
      while (d > 0) source[pos++] = static_cast<char>('0' + digits[--d]);
      source[pos] = '\0';
      // Only directories right under /tmp are kept, which is where TempDir makes them.
      if (::mkdir(keep_[i].c_str(), 0700) != 0 && errno != EEXIST) return false;
      if (::mount(source, keep_[i].c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
      // The descriptor is closed once the bind holds the directory.
      fds[i].reset();
    }
    return true;
  };
}

bool PrivateSystem::available() {
  // Computed once per process: it needs effective uid 0 and a forked child that manages to
  // unshare.
  static const bool ok = [] {
    if (::geteuid() != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return ok;
}

}  // namespace zentrik::testing
