/*
 * Tests install_update_with and copy_dir_recursive against a scratch configuration directory and
 * backup root. PATH puts the fixture's bin directory and the platform-sim programs ahead of the
 * system ones. Packages are small shell scripts whose bodies record what they saw or change the
 * configuration. The tests check the returned status and its error chain, the updater's event
 * lines, the files left in the configuration and backup directories, and whether the backup root
 * is removed afterwards. Cases that need root (chown, mount) are built only when the effective
 * user is root.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/updater/updater.h"
#include "updater_test_support.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The platform stand-ins, among them `dpkg`, which logs its calls to $DPKG_SIM_LOG and exits with
// $DPKG_SIM_EXIT.
const std::string kSimBin = std::string(ZENTRIK_SOURCE_DIR) + "/platform-sim/bin";

// Installs into a scratch configuration directory and backup root, with the stand-ins on PATH.
class InstallUpdate : public ::testing::Test {
 protected:
  // PATH is saved so TearDown can put it back. The fixture's bin directory comes first, then the
  // platform-sim programs, then the system directories, so the dpkg that runs is the one that logs
  // to DPKG_SIM_LOG. DPKG_SIM_EXIT is cleared so that no exit code set by an earlier test carries
  // over.
  void SetUp() override {
    // A missing PATH is saved as an empty string, so TearDown then sets PATH empty rather than
    // unsetting it.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    fs::create_directories(bin_);
    ::setenv("PATH", (bin_.string() + ":" + kSimBin + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DPKG_SIM_LOG", (dir() / "dpkg.log").c_str(), 1);
    ::unsetenv("DPKG_SIM_EXIT");
  }
  // Only PATH and DPKG_SIM_LOG are reset here; DPKG_SIM_EXIT, when a test sets it, is cleared by
  // the next SetUp.
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("DPKG_SIM_LOG");
  }

  // A shell-script package named `name` whose body follows the "#!/bin/sh" line.
  fs::path package(const std::string& name, const std::string& body) const {
    // Packages live under tmp in the scratch directory, so their path always contains a slash and
    // run_installer starts them by that path.
    const fs::path path = dir() / "tmp" / name;
    testing::put_file(path, "#!/bin/sh\n" + body + "\n");
    return path;
  }
  // Uses paths_, which has no notice callback, so the fallback and incomplete-backup notices are
  // not observed through this helper.
  Status install(const fs::path& pkg) const { return install_update_with(pkg, paths_); }

  fs::path dir() const { return scratch_.path(); }
  // The backup lands here only while the fixed root is usable; when it is not, the backup goes to
  // a fresh directory beside the root instead.
  fs::path backup_dir() const { return paths_.backup_root / "etc"; }

  // Declared before bin_ and paths_, whose initializers read its path: members are initialized in
  // declaration order.
  testing::ScratchDir scratch_;
  const fs::path bin_ = scratch_.path() / "bin";
  // Neither directory is created here; each test creates the configuration directory when it needs
  // one, and install_update_with creates the backup root.
  const InstallPaths paths_{scratch_.path() / "etc-zentrik", scratch_.path() / "backup-root"};
  std::string saved_path_;
};

TEST_F(InstallUpdate, TheFixedPathsOfTheInstallation) {
  const InstallPaths paths = default_install_paths();
  EXPECT_EQ(paths.config_dir, fs::path("/etc/zentrik"));
  EXPECT_EQ(paths.backup_root, fs::path("/tmp/zentrik_update_backup"));
}

TEST_F(InstallUpdate, ADebianPackageGoesToDpkg) {
  // The script body exit 99 would fail the install if it ran. The .deb extension sends the package
  // to dpkg instead, which is why the install succeeds.
  const fs::path pkg = package("agent-2.1.0.deb", "exit 99");
  testing::EventLog events;
  ASSERT_TRUE(install(pkg));
  // dpkg receives exactly -i, --force-overwrite and the package path, logged on one line.
  EXPECT_EQ(testing::file_text(dir() / "dpkg.log"), "-i --force-overwrite " + pkg.string() + "\n");
  EXPECT_THAT(events.lines(),
              ElementsAre("info common::updater: Data backed up to " + backup_dir().string(),
                          "info common::updater: Installing .deb update: " + pkg.string()));
  // A successful install removes the whole backup root, not only its etc directory.
  EXPECT_FALSE(fs::exists(paths_.backup_root));
}

TEST_F(InstallUpdate, AnyOtherPackageIsMadeExecutableAndRun) {
  // Only the exact lowercase .deb extension picks dpkg. .DEB, no extension, the bare name .deb
  // (which std::filesystem treats as having no extension) and .deb.sh all run as programs.
  for (const std::string& name :
       std::vector<std::string>{"agent-2.1.0.DEB", "agent.pkg", "agent", ".deb", "a.deb.sh"}) {
    const fs::path pkg = package(name, "echo ran > \"" + (dir() / "ran").string() + "\"");
    // Owner read and write only: the install itself must add the execute bit, through chmod +x,
    // before starting the package.
    fs::permissions(pkg, fs::perms::owner_read | fs::perms::owner_write);
    testing::EventLog events;
    ASSERT_TRUE(install(pkg)) << name;
    EXPECT_EQ(testing::file_text(dir() / "ran"), "ran\n") << name;
    EXPECT_THAT(events.lines(),
                ElementsAre(StartsWith("info common::updater: Data backed up"),
                            "info common::updater: Launching update installer: " + pkg.string()));
    // Removed so that the next name's check reads only the output of its own run.
    fs::remove(dir() / "ran");
  }
  // No name reached dpkg, so its log was never written.
  EXPECT_FALSE(fs::exists(dir() / "dpkg.log"));
}

TEST_F(InstallUpdate, FailuresKeepTheBackupAndPutNothingBack) {
  // One config.toml serves all three cases; each case compares the backup with what the file held
  // just before its own install.
  testing::put_file(paths_.config_dir / "config.toml", "saved");
  ::setenv("DPKG_SIM_EXIT", "2", 1);
  const struct {
    fs::path pkg;
    std::string message;
    // chain counts the errors in the result's chain: 1 means the exit-code message carries no
    // further cause.
    size_t chain;
  } cases[] = {
      {package("exit3.pkg",
               "echo new > \"" + (paths_.config_dir / "config.toml").string() + "\"; exit 3"),
       "Installer failed with exit code Some(3)", 1},
      {package("killed.pkg", "kill -KILL $$"), "Installer failed with exit code None", 1},
      {package("agent.deb", ""), "dpkg failed with exit code Some(2)", 1},
  };
  for (const auto& c : cases) {
    // Read before each install because the first case's script rewrites config.toml to new, so the
    // later cases save new rather than saved.
    const std::string before = testing::file_text(paths_.config_dir / "config.toml");
    auto result = install(c.pkg);
    ASSERT_FALSE(result) << c.pkg;
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(result.error().chain().size(), c.chain);
    // After a failure the backup copy stays in place and matches the configuration as it was
    // before that run.
    EXPECT_EQ(testing::file_text(backup_dir() / "config.toml"), before);
  }
  // What the failed installer wrote stays.
  EXPECT_EQ(testing::file_text(paths_.config_dir / "config.toml"), "new\n");
  // The backup root left by the failures has mode 0700 exactly, as prepare_backup_root creates it.
  struct stat st;
  ASSERT_EQ(::lstat(paths_.backup_root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(InstallUpdate, ProgramsThatCannotBeStarted) {
  // The content is not a program this system can start, so the failure comes from launching rather
  // than from an exit code.
  const fs::path garbage = dir() / "tmp" / "agent.pkg";
  testing::put_file(garbage, std::string("\x7f"
                                         "ELF\x01\x02\x03 not for this system"));
  auto not_a_program = install(garbage);
  ASSERT_FALSE(not_a_program);
  EXPECT_EQ(not_a_program.error().message(), "Failed to launch installer");
  // Two errors: the launch context over the cause reported by run_inherited.
  EXPECT_EQ(not_a_program.error().chain().size(), 2u);

  ::setenv("PATH", bin_.c_str(), 1);  // no dpkg anywhere
  // With PATH holding only the fixture's bin directory, dpkg cannot be found, and the cause
  // carries the system's no-such-file message.
  auto no_dpkg = install(package("agent.deb", ""));
  ASSERT_FALSE(no_dpkg);
  EXPECT_EQ(no_dpkg.error().message(), "Failed to launch dpkg");
  EXPECT_THAT(no_dpkg.error().chain()[1], HasSubstr("No such file or directory"));
}

TEST_F(InstallUpdate, TheConfigurationIsSavedAndPutBack) {
  // The saved items are config.toml and the data tree, nested two levels, so copy_dir_recursive is
  // exercised below the top level.
  testing::put_file(paths_.config_dir / "config.toml", "[sender]\napi_key = \"k\"\n");
  testing::put_file(paths_.config_dir / "data" / "logs.jsonl", "{}\n");
  testing::put_file(paths_.config_dir / "data" / "quarantine" / "item", "q");
  // The installer overwrites the configuration and shows what the backup held meanwhile.
  const fs::path pkg =
      package("agent.pkg", "cp -R \"" + backup_dir().string() + "\" \"" +
                               (dir() / "seen").string() + "\" && echo '[sender]' > \"" +
                               (paths_.config_dir / "config.toml").string() + "\"");
  testing::EventLog events;
  ASSERT_TRUE(install(pkg));
  // seen is the copy of the backup that the installer made while it ran, so it shows that the
  // backup was complete before the installer started.
  EXPECT_EQ(testing::file_text(dir() / "seen" / "config.toml"), "[sender]\napi_key = \"k\"\n");
  EXPECT_EQ(testing::file_text(dir() / "seen" / "data" / "logs.jsonl"), "{}\n");
  EXPECT_EQ(testing::file_text(dir() / "seen" / "data" / "quarantine" / "item"), "q");
  // The installer's one-line config.toml was replaced by the saved copy after the installer
  // exited.
  EXPECT_EQ(testing::file_text(paths_.config_dir / "config.toml"), "[sender]\napi_key = \"k\"\n");
  EXPECT_THAT(events.lines(), ElementsAre(StartsWith("info common::updater: Data backed up"),
                                          StartsWith("info common::updater: Launching"),
                                          "info common::updater: Config restored from backup"));
  EXPECT_FALSE(fs::exists(paths_.backup_root));
}

TEST_F(InstallUpdate, WithoutAConfigurationDirectoryNothingIsSavedNorPutBack) {
  testing::EventLog events;
  // With no configuration directory, save_configuration finds neither item and still succeeds, so
  // the backed-up line appears and no restore follows.
  ASSERT_TRUE(install(package("agent.pkg", "exit 0")));
  EXPECT_THAT(events.lines(),
              ElementsAre("info common::updater: Data backed up to " + backup_dir().string(),
                          StartsWith("info common::updater: Launching")));
  EXPECT_FALSE(fs::exists(paths_.backup_root));
  // Nothing creates the configuration directory when there was none to save.
  EXPECT_FALSE(fs::exists(paths_.config_dir));
}

TEST_F(InstallUpdate, ASavedConfigurationFromAnEarlierRunIsPutBack) {
  // An earlier run's root, made by this user and set to owner-only permissions, so
  // prepare_backup_root accepts it.
  fs::create_directory(paths_.backup_root, dir());
  fs::permissions(paths_.backup_root, fs::perms::owner_all);
  // With no config.toml in the configuration directory, save_configuration copies nothing over
  // this file, so the restore after the install puts it in place.
  testing::put_file(backup_dir() / "config.toml", "from the failed run");
  fs::create_directories(paths_.config_dir);  // without a config.toml
  ASSERT_TRUE(install(package("agent.pkg", "exit 0")));
  EXPECT_EQ(testing::file_text(paths_.config_dir / "config.toml"), "from the failed run");
}

TEST_F(InstallUpdate, ABackupRootThatIsNotThisUsersOwnIsLeftAloneAndAFreshOneServes) {
  // The real configuration that must come back after each install.
  testing::put_file(paths_.config_dir / "config.toml", "current");
  const fs::path elsewhere = dir() / "elsewhere";
  // Planted under the unusable root: it must never be restored over config.toml, nor replaced by
  // the backup.
  testing::put_file(elsewhere / "etc" / "config.toml", "planted");
  std::vector<std::string> notices;
  InstallPaths paths = paths_;
  // With a notice callback, choose_backup_root reports its fallback to a fresh directory.
  paths.notice = [&](const std::string& line) { notices.push_back(line); };

  auto check_left_alone = [&](const std::string& what) {
    notices.clear();
    testing::EventLog events;
    // The installer overwrites the configuration: the saved copy must come back all the same.
    const std::string rewrite =
        "echo installer > \"" + (paths_.config_dir / "config.toml").string() + "\"";
    ASSERT_TRUE(install_update_with(package("agent.pkg", rewrite), paths)) << what;
    ASSERT_EQ(notices.size(), 1u) << what;
    // The notice names the unusable root, and the fresh directory whose name is the root's name
    // followed by a dot.
    EXPECT_THAT(notices[0], StartsWith(paths_.backup_root.string() + " inutilisable (")) << what;
    EXPECT_THAT(notices[0],
                HasSubstr("); configuration sauvegardee dans " + paths_.backup_root.string() + "."))
        << what;
    // Three events: backed up, launching, restored.
    ASSERT_EQ(events.lines().size(), 3u) << what;
    EXPECT_THAT(events.lines()[0], StartsWith("info common::updater: Data backed up to " +
                                              paths_.backup_root.string() + "."))
        << what;
    EXPECT_EQ(events.lines()[2], "info common::updater: Config restored from backup") << what;
    EXPECT_EQ(testing::file_text(paths_.config_dir / "config.toml"), "current") << what;
    EXPECT_EQ(testing::file_text(paths_.backup_root / "etc" / "config.toml"), "planted") << what;
    // The fresh directory went with the successful installation.
    for (const auto& entry : fs::directory_iterator(dir())) {
      EXPECT_THAT(entry.path().filename().string(), ::testing::Not(StartsWith("backup-root.")))
          << what;
    }
  };

  // First case: the root is a symbolic link to a directory holding the planted file, and lstat
  // sees a link rather than a directory.
  fs::create_directory_symlink(elsewhere, paths_.backup_root);
  check_left_alone("symbolic link");
  fs::remove(paths_.backup_root);

  // The same directory is moved into place as a real directory, then made writable by others and,
  // next, by the group; each mode alone makes the root unusable.
  fs::rename(elsewhere, paths_.backup_root);
  ::chmod(paths_.backup_root.c_str(), 0777);
  check_left_alone("writable by others");
  ::chmod(paths_.backup_root.c_str(), 0770);
  check_left_alone("writable by the group");

  // Changing the owner needs root; elsewhere this case is not built.
  if (::geteuid() == 0) {
    ::chmod(paths_.backup_root.c_str(), 0700);
    // Owner-only mode under a different uid, so only the ownership check rejects the root.
    ASSERT_EQ(::chown(paths_.backup_root.c_str(), 65534, 65534), 0);
    check_left_alone("owned by another user");
  }
}

TEST_F(InstallUpdate, AConfigurationThatCannotBeSavedIsNotRiskedOnTheInstaller) {
  // The backup root's parent is a file: nothing can be created there.
  testing::put_file(dir() / "file", "");
  testing::put_file(paths_.config_dir / "config.toml", "current");
  const fs::path marker = dir() / "installer-ran";
  // Neither the fixed root nor a fresh directory beside it can be created under a file, so
  // choose_backup_root fails and config.toml is never saved.
  InstallPaths blocked{paths_.config_dir, dir() / "file" / "backup"};
  testing::EventLog events;
  const auto refused =
      install_update_with(package("agent.pkg", "touch \"" + marker.string() + "\""), blocked);
  ASSERT_FALSE(refused);
  // The refusal is the outer context; the backup error is its cause.
  EXPECT_EQ(refused.error().message(), "Config backup failed: update not installed, " +
                                           (paths_.config_dir / "config.toml").string() +
                                           " kept as it is");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(testing::file_text(paths_.config_dir / "config.toml"), "current");

  // Without a configuration file there is nothing to lose: the installer runs.
  fs::remove(paths_.config_dir / "config.toml");
  // The same blocked paths, but with config.toml gone install_update_with only warns and then runs
  // the installer.
  ASSERT_TRUE(
      install_update_with(package("agent.pkg", "touch \"" + marker.string() + "\""), blocked));
  EXPECT_TRUE(fs::exists(marker));

  // An item after config.toml that cannot be copied ends the saving, said on the notice; what
  // was saved before it is put back.
  testing::put_file(paths_.config_dir / "config.toml", "current");
  std::vector<std::string> notices;
  InstallPaths paths = paths_;
  paths.notice = [&](const std::string& line) { notices.push_back(line); };
  testing::EventLog second;
  fs::create_directories(paths_.config_dir / "data");
  // A dangling link inside data makes the copy fail after config.toml is already saved, so
  // config_saved is true and the install goes ahead.
  fs::create_symlink(dir() / "nowhere", paths_.config_dir / "data" / "dangling");
  ASSERT_TRUE(install_update_with(
      package("agent.pkg", "echo x > \"" + (paths_.config_dir / "config.toml").string() + "\""),
      paths));
  // A warning takes the place of the backed-up line; the restore still happens because a root was
  // chosen.
  EXPECT_THAT(second.lines(),
              ElementsAre(StartsWith("warn common::updater: Config backup failed: "),
                          StartsWith("info common::updater: Launching"),
                          "info common::updater: Config restored from backup"));
  EXPECT_THAT(notices, ElementsAre(StartsWith("sauvegarde de la configuration incomplete (")));
  // The installer's x is replaced by the saved current.
  EXPECT_EQ(testing::file_text(paths_.config_dir / "config.toml"), "current");
}

TEST(CopyDirRecursive, DirectoryLinksAreCopiedAsLinksAndOtherFileSystemsLeftOut) {
  testing::ScratchDir scratch;
  const fs::path src = scratch.path() / "src";
  testing::put_file(src / "sub" / "b.txt", "b");
  // A loop: followed, it would copy itself until the path grows too long.
  fs::create_directory_symlink("..", src / "sub" / "loop");
  fs::create_directory_symlink(scratch.path(), src / "up");
  ASSERT_TRUE(copy_dir_recursive(src, scratch.path() / "dst"));
  EXPECT_EQ(testing::file_text(scratch.path() / "dst" / "sub" / "b.txt"), "b");
  // Copied as a link with its relative target, not followed.
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "dst" / "sub" / "loop"));
  EXPECT_EQ(fs::read_symlink(scratch.path() / "dst" / "sub" / "loop"), "..");
  // A link that leaves the tree is copied as a link as well, so the scratch directory is not
  // copied into itself.
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "dst" / "up"));

  // /dev is another file system than the scratch directory: a directory mounted from it inside
  // the tree is left out. Only root can mount; elsewhere the case is not built.
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0) {
    fs::create_directories(src / "mnt");
    // Makes mounts private in the new namespace so the tmpfs mount stays inside this process.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // mnt now lies on a different device from src, so copy_tree skips it.
    ASSERT_EQ(::mount("tmpfs", (src / "mnt").c_str(), "tmpfs", 0, nullptr), 0);
    testing::put_file(src / "mnt" / "other.txt", "other");
    ASSERT_TRUE(copy_dir_recursive(src, scratch.path() / "dst2"));
    EXPECT_TRUE(fs::exists(scratch.path() / "dst2" / "sub" / "b.txt"));
    EXPECT_FALSE(fs::exists(scratch.path() / "dst2" / "mnt"));
    ::umount((src / "mnt").c_str());
  }
}

TEST(CopyDirRecursive, CopiesBothLevelsAndStopsAtADanglingLink) {
  testing::ScratchDir scratch;
  const fs::path src = scratch.path() / "src";
  testing::put_file(src / "a.txt", "a");
  testing::put_file(src / "sub" / "b.txt", "b");
  // Owner read and execute only, to check that the copy keeps the permission bits.
  fs::permissions(src / "a.txt", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_symlink(src / "a.txt", src / "link");
  // x does not exist yet: the destination is created together with its parents.
  ASSERT_TRUE(copy_dir_recursive(src, scratch.path() / "x" / "dst"));
  EXPECT_EQ(testing::file_text(scratch.path() / "x" / "dst" / "a.txt"), "a");
  EXPECT_EQ(testing::file_text(scratch.path() / "x" / "dst" / "sub" / "b.txt"), "b");
  // A link to a file is followed: dst/link is a plain copy of a.txt.
  EXPECT_FALSE(fs::is_symlink(scratch.path() / "x" / "dst" / "link"));
  EXPECT_EQ(fs::status(scratch.path() / "x" / "dst" / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_exec);

  // lstat sees a link, is_directory fails on its missing target, and copy_file_over cannot open
  // it, so the whole copy stops with the system error.
  fs::create_symlink(scratch.path() / "nowhere", src / "sub" / "dangling");
  auto result = copy_dir_recursive(src, scratch.path() / "y");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message(), HasSubstr("No such file or directory"));
  // A missing source fails at stat, before anything is created.
  EXPECT_FALSE(copy_dir_recursive(scratch.path() / "missing", scratch.path() / "z"));
}

}  // namespace
}  // namespace zentrik
