/*
 * Tests whole-file reading and crash-safe replacement against real files in a fresh temporary
 * directory. The read tests check the exact system error texts and the size limit, which accepts a
 * file of exactly `limit` bytes. The write_file_atomic tests check modes, symbolic links and
 * failures. The ReplacementFile test drops one replacement uncommitted and commits a second one.
 * Counting the directory's entries after each step shows that no temporary file is left behind.
 */
#include "common/base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blackbox.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Keeps the set-id and sticky bits along with the permission bits, so a test also fails if any of
// those appear; a failed stat fails the test through EXPECT_EQ.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ReadFile, ReadsWholeFileAndReportsSystemErrors) {
  TempDir dir;
  testing::write_file(dir.path() / "a.txt", "hello\nworld");
  EXPECT_EQ(read_file_utf8(dir.path() / "a.txt").value(), "hello\nworld");

  auto missing = read_file_utf8(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

  auto directory = read_file_utf8(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");

  // The byte 0xff never occurs in UTF-8, so read_file returns both bytes unchanged while
  // read_file_utf8 rejects them.
  testing::write_file(dir.path() / "bad.txt", "a\xff");
  EXPECT_EQ(read_file(dir.path() / "bad.txt").value(), "a\xff");
  auto bad = read_file_utf8(dir.path() / "bad.txt");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "stream did not contain valid UTF-8");
}

TEST(ReadFile, StopsAtTheLimit) {
  TempDir dir;
  const fs::path path = dir.path() / "a.txt";
  testing::write_file(path, "0123456789");
  // The limit is inclusive: the 10-byte file passes with a limit of 10 and fails with 9.
  EXPECT_EQ(read_file(path, 10).value(), "0123456789");
  auto over = read_file(path, 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), path.string() + " is larger than 9 bytes");
}

TEST(WriteFileAtomic, CreatesWithRequestedModeAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  ASSERT_TRUE(write_file_atomic(path, "secret = 1\n", 0600));
  EXPECT_EQ(testing::read_file_or_die(path), "secret = 1\n");
  EXPECT_EQ(mode_of(path), 0600u);
  // A single entry means the temporary file was renamed onto config.toml and nothing else remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, KeepsModeOfExistingFile) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  testing::write_file(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // The 0600 applies only to a new file, so the existing file keeps the 0640 it was given.
  ASSERT_TRUE(write_file_atomic(path, "new", 0600));
  EXPECT_EQ(testing::read_file_or_die(path), "new");
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST(WriteFileAtomic, FollowsSymbolicLinks) {
  TempDir dir;
  fs::create_directories(dir.path() / "real");
  const fs::path target = dir.path() / "real" / "config.toml";
  testing::write_file(target, "old");
  const fs::path link = dir.path() / "config.toml";
  // The relative target is resolved from the link's own directory, so it names
  // dir/real/config.toml.
  fs::create_symlink("real/config.toml", link);
  ASSERT_TRUE(write_file_atomic(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file_or_die(target), "new");

  // A dangling link gets its target created.
  const fs::path dangling = dir.path() / "dangling.toml";
  fs::create_symlink("real/created.toml", dangling);
  ASSERT_TRUE(write_file_atomic(dangling, "created"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(testing::read_file_or_die(dir.path() / "real" / "created.toml"), "created");
}

TEST(WriteFileAtomic, FailureLeavesOldFileAndNoTemporary) {
  TempDir dir;
  auto result = write_file_atomic(dir.path() / "missing-dir" / "config.toml", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");

  // The rename step fails (a directory stands at the path): the temporary file is removed.
  fs::create_directories(dir.path() / "taken");
  // The temporary file is created, but renaming it over a directory fails; the count of one entry
  // ("taken") shows it was removed.
  auto renamed = write_file_atomic(dir.path() / "taken", "x");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Root can create files in a directory without write permission, so the rest of the test could
  // not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  const fs::path path = dir.path() / "config.toml";
  testing::write_file(path, "old");
  // With mode 0500 no temporary file can be created in the directory; the next line restores 0700
  // before any assertion, so TempDir can still clean up.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
  auto refused = write_file_atomic(path, "new");
  ::chmod(dir.path().c_str(), 0700);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Permission denied (os error 13)");
  EXPECT_EQ(testing::read_file_or_die(path), "old");
}

TEST(ReplacementFile, ReplacesOnCommitAndLeavesNothingWhenDropped) {
  TempDir dir;
  const fs::path path = dir.path() / "index.json";
  testing::write_file(path, "old");
  // This descriptor stays open across both replacements, because create needs the directory open
  // until commit.
  FileDescriptor dir_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  {
    auto dropped = ReplacementFile::create(dir_fd.get(), ".index.json.");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write("half"));
    // Two entries: index.json and the uncommitted temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
  // Leaving the scope without commit removed the temporary file and left index.json unchanged.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(testing::read_file_or_die(path), "old");

  testing::write_file(dir.path() / "source", "copied whole");
  FileDescriptor source(::open((dir.path() / "source").c_str(), O_RDONLY | O_CLOEXEC));
  auto file = ReplacementFile::create(dir_fd.get(), ".index.json.");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("new, "));
  ASSERT_TRUE(file->copy_from(source.get()));
  ASSERT_TRUE(file->commit("index.json", 0640));
  EXPECT_EQ(testing::read_file_or_die(path), "new, copied whole");
  EXPECT_EQ(mode_of(path), 0640u);
  // Two entries: index.json and source; the temporary name is gone after the rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace zentrik
