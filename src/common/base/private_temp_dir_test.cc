/*
 * Tests that trusted_temp_base keeps TMPDIR only when no other user can change a directory on its
 * way. It also tests that make_private_dir gives two distinct directories with mode 0700 even
 * under umask 0.
 */
#include "common/base/private_temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "blackbox.h"
#include "common/base/platform.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// Permission bits including setuid, setgid and sticky; 0 when stat fails.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TrustedTempBase, TmpdirOnlyWhenNobodyElseCanChangeIt) {
  EXPECT_EQ(trusted_temp_base(nullptr).dir, os_temp_dir());
  // An empty TMPDIR counts as unset, so no refusal message is given.
  EXPECT_FALSE(trusted_temp_base("").tmpdir_refused);

  testing::TempDir root;
  const fs::path own = root.path() / "own";
  fs::create_directory(own);
  // Mode 0700: only the owner can write, so TMPDIR is kept.
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  const TempBase kept = trusted_temp_base(own.c_str());
  EXPECT_EQ(kept.dir, own);
  EXPECT_FALSE(kept.tmpdir_refused);

  // Writable by others and not sticky: anyone could rename a private directory away inside it.
  const fs::path open = root.path() / "open";
  fs::create_directory(open);
  // Mode 0777 with no sticky bit.
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);
  const TempBase refused = trusted_temp_base(open.c_str());
  EXPECT_EQ(refused.dir, os_temp_dir());
  ASSERT_TRUE(refused.tmpdir_refused);
  // The refusal message names the directory that failed the check.
  EXPECT_NE(refused.tmpdir_refused->find(open.string()), std::string::npos)
      << *refused.tmpdir_refused;

  // Below a directory of another user, even a directory of one's own is not safe.
  if (::geteuid() == 0) {
    const fs::path theirs = root.path() / "theirs";
    fs::create_directories(theirs / "mine");
    // Only root can give a directory to another user, hence the geteuid check; "mine" keeps mode
    // 0700 but its parent now belongs to someone else.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    fs::permissions(theirs / "mine", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(trusted_temp_base((theirs / "mine").c_str()).tmpdir_refused);
  }
}

TEST(MakePrivateDir, FreshAndClosedWhateverTheUmask) {
  testing::TempDir root;
  const mode_t saved = ::umask(0);
  auto first = make_private_dir(root.path(), "zentrik-update.");
  auto second = make_private_dir(root.path(), "zentrik-update.");
  ::umask(saved);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  // Two calls with the same prefix must get different names.
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(first->path.parent_path(), root.path());
  EXPECT_TRUE(first->path.filename().string().starts_with("zentrik-update."));
  // Under umask 0 the mode shows what mkdirat and fchmod set, nothing removed.
  EXPECT_EQ(mode_of(first->path), 0700u);
}

}  // namespace
}  // namespace zentrik
