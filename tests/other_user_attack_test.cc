// Another local user (uid 65534) against the tool running as root: links, FIFOs and directories
// planted where the tool writes, and loops that rename and replace them while `--update` and
// `--restore-quarantine` run. Each round must end with the verified package run or nothing run,
// and nothing written outside the place meant for it. Rounds are bounded in number, and every
// attacker is a loop that the test ends when the tool has finished.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "blackbox.h"
#include "common/updater/updater.h"
#include "private_system.h"
#include "quarantine_index.h"
#include "run_options.h"
#include "update_server.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr uid_t kOther = 65534;
constexpr int kRounds = 12;

// A shell loop run as uid 65534 in a process group of its own, stopped when it goes out of scope.
// The loop itself gives up after a bound number of turns.
class Attacker {
 public:
  explicit Attacker(const std::string& loop) {
    const std::string script = "i=0; while [ $i -lt 20000 ]; do i=$((i+1)); " + loop + "; done";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  ~Attacker() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Attacker(const Attacker&) = delete;
  Attacker& operator=(const Attacker&) = delete;

 private:
  pid_t pid_;
};

// Runs `command` as uid 65534 and waits for it.
void as_other(const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            "/bin/sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void give_to_other(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

bool usable() { return ::geteuid() == 0 && PrivateSystem::available(); }

// ---- --update ----

class UpdateUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable()) GTEST_SKIP() << "needs root, setpriv and mount namespaces";
    inst_.write("config.toml", "[sender]\nserver_url = \"" + server_.base_url() +
                                   "/api/edr\"\napi_key = \"k\"\nverify_tls = false\n");
    verified_ = inst_.dir() / "verified-ran";
    evil_ran_ = inst_.dir() / "evil-ran";
    package_ = "#!/bin/sh\necho verified >> '" + verified_.string() + "'\n";
    server_.answer("/files/agent.pkg", 200, package_, "application/octet-stream");
    server_.answer("/api/edr/update/check", 200,
                   R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" +
                       server_.base_url() + R"(/files/agent.pkg", "sha256": ")" +
                       sha256_hex(package_) + "\"}");
    // The other user's temporary directory, which an administrator's TMPDIR may name.
    evil_tmp_ = system_.tmp() / "other-tmp";
    fs::create_directories(evil_tmp_);
    give_to_other(evil_tmp_, 0777);
    write_file(evil_tmp_ / "evil.sh", "#!/bin/sh\necho evil >> '" + evil_ran_.string() + "'\n");
    give_to_other(evil_tmp_ / "evil.sh", 0777);
    victim_ = system_.tmp() / "victim";
    write_file(victim_, "root's file\n");
  }

  RunResult update(const fs::path& tmpdir, bool umask_zero = false) const {
    auto enter = system_.enter();
    return inst_.run(
        {"--update"},
        Opts().env({"NO_COLOR=1", "TMPDIR=" + tmpdir.string()}).in_child([enter, umask_zero] {
          if (umask_zero) ::umask(0);
          return enter();
        }));
  }

  // What every round must end with: the verified package ran once more, nothing else ran, and
  // root's file is as it was.
  void expect_only_verified_ran(const RunResult& result, int round, int* verified_runs) {
    EXPECT_FALSE(fs::exists(evil_ran_)) << "round " << round << ": " << result.out;
    EXPECT_EQ(read_file_or_die(victim_), "root's file\n") << "round " << round;
    if (result.status == 0) {
      EXPECT_THAT(result.out, EndsWith("[OK] Mise a jour v2.1.0 installee.\n"));
      ++*verified_runs;
    }
    const std::string ran = fs::exists(verified_) ? read_file_or_die(verified_) : "";
    EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), *verified_runs) << "round " << round;
  }

  Installation inst_;
  TempDir tmp_;
  PrivateSystem system_{{inst_.dir(), tmp_.path()}};
  sim::UpdateServer server_;
  std::string package_;
  fs::path verified_, evil_ran_, evil_tmp_, victim_;
};

TEST_F(UpdateUnderAttack, ATmpdirOfAnotherUserIsPassedOverWhileTheyRenameAndReplace) {
  const std::string t = evil_tmp_.string();
  const std::string sys = system_.tmp().string();
  // Whatever directory or package appears, it is renamed away and replaced by the other user's
  // script, rewritten in place, or met by links and FIFOs under the package's name.
  Attacker attacker(
      "for d in " + t + "/zentrik-update.* " + sys +
      "/zentrik-update.*; do "
      "[ -d \"$d\" ] || continue; "
      "mv \"$d\" \"$d.old\" 2>/dev/null; mkdir \"$d\" 2>/dev/null; "
      "cp " +
      t +
      "/evil.sh \"$d/agent.pkg\" 2>/dev/null; chmod 777 \"$d/agent.pkg\" 2>/dev/null; "
      "cat " +
      t +
      "/evil.sh > \"$d/agent.pkg\" 2>/dev/null; done; "
      "ln -sf " +
      victim_.string() + " " + t +
      "/agent.pkg 2>/dev/null; "
      "rm -f " +
      t + "/agent.pkg; mkfifo " + t +
      "/agent.pkg 2>/dev/null; "
      "rm -f " +
      t + "/agent.pkg");
  int verified_runs = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The run sees its private /tmp under /tmp.
    const auto result = update("/tmp/other-tmp", round % 2 == 1);
    EXPECT_EQ(result.status, 0) << "round " << round << ": " << result.err;
    EXPECT_EQ(result.err,
              "Attention: TMPDIR ignore (/tmp/other-tmp: directory that another user controls); "
              "le paquet est ecrit sous /tmp\n")
        << "round " << round;
    expect_only_verified_ran(result, round, &verified_runs);
  }
  EXPECT_EQ(verified_runs, kRounds);
}

TEST_F(UpdateUnderAttack, APackageInATrustedTmpdirCannotBeRewrittenWhateverTheUmask) {
  // TMPDIR is root's own: the other user can only try the sticky /tmp around it and the package
  // written with umask 000.
  const std::string sys = system_.tmp().string();
  const std::string t = tmp_.path().string();
  Attacker attacker("for f in " + t + "/zentrik-update.*/agent.pkg " + sys +
                    "/zentrik-update.*/agent.pkg; do cat " + evil_tmp_.string() +
                    "/evil.sh > \"$f\" 2>/dev/null; done; for d in " + sys +
                    "/zentrik-update.*; do mv \"$d\" \"$d.x\" 2>/dev/null; done");
  int verified_runs = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto result = update(tmp_.path(), /*umask_zero=*/true);
    EXPECT_EQ(result.status, 0) << "round " << round << ": " << result.err;
    EXPECT_EQ(result.err, "") << "round " << round;
    expect_only_verified_ran(result, round, &verified_runs);
  }
  for (const auto& dir : fs::directory_iterator(tmp_.path())) {
    struct stat st;
    ASSERT_EQ(::stat((dir.path() / "agent.pkg").c_str(), &st), 0);
    // Written 0700; the installer branch's `chmod +x` may add execute bits, never write ones.
    EXPECT_EQ(st.st_mode & 0722, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(fs::status(dir.path()).permissions(), fs::perms::owner_all);
  }
}

TEST_F(UpdateUnderAttack, APlantedBackupRootNeverCostsTheConfiguration) {
  write_file(system_.etc_zentrik() / "config.toml", "administrator\n");
  // The installer replaces the configuration, as a new version's package may.
  package_ = "#!/bin/sh\necho installer > /etc/zentrik/config.toml\necho verified >> '" +
             verified_.string() + "'\n";
  server_.answer("/files/agent.pkg", 200, package_, "application/octet-stream");
  server_.answer("/api/edr/update/check", 200,
                 R"({"update_available": true, "latest_version": "2.1.0", "download_url": ")" +
                     server_.base_url() + R"(/files/agent.pkg", "sha256": ")" +
                     sha256_hex(package_) + "\"}");
  const std::string root = system_.tmp().string() + "/zentrik_update_backup";
  const struct {
    const char* what;
    std::string plant;
  } cases[] = {
      {"a directory of theirs holding a config.toml",
       "mkdir -p " + root + "/etc && echo planted > " + root + "/etc/config.toml && chmod -R 777 " +
           root},
      {"a file", "echo planted > " + root},
      {"a link to a directory of theirs", "mkdir -p /tmp/theirs 2>/dev/null; mkdir -p " +
                                              system_.tmp().string() + "/theirs && ln -s " +
                                              system_.tmp().string() + "/theirs " + root},
      {"a link to root's directory", "ln -s /etc " + root},
  };
  int verified_runs = 0;
  int round = 0;
  for (const auto& c : cases) {
    as_other(c.plant);
    ASSERT_TRUE(fs::exists(fs::symlink_status(root))) << c.what;
    const auto result = update(tmp_.path());
    EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
    EXPECT_THAT(result.err, StartsWith("Attention: /tmp/zentrik_update_backup inutilisable ("))
        << c.what;
    EXPECT_THAT(result.err, HasSubstr("); configuration sauvegardee dans "
                                      "/tmp/zentrik_update_backup."))
        << c.what;
    EXPECT_EQ(read_file_or_die(system_.etc_zentrik() / "config.toml"), "administrator\n") << c.what;
    expect_only_verified_ran(result, round++, &verified_runs);
    // What they planted is neither used nor removed; the fresh directory went.
    EXPECT_TRUE(fs::exists(fs::symlink_status(root))) << c.what;
    for (const auto& entry : fs::directory_iterator(system_.tmp())) {
      EXPECT_THAT(entry.path().filename().string(),
                  ::testing::Not(StartsWith("zentrik_update_backup.")))
          << c.what;
    }
    fs::remove_all(root);
  }
}

// ---- --restore-quarantine ----

class RestoreUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root and setpriv";
    ::chmod(base_.path().c_str(), 0755);
    home_ = base_.path() / "home";
    fs::create_directories(home_ / "dl");
    give_to_other(home_, 0755);
    give_to_other(home_ / "dl", 0755);
    // A directory only root may write, as /etc/periodic/daily.
    victim_ = base_.path() / "victim";
    fs::create_directories(victim_);
  }

  // One pending entry whose file, of the other user, goes back to home/dl/report.txt.
  void quarantine(const std::string& content) {
    stored_ = inst_.dir() / "data" / "quarantine" / "q1.qtn";
    write_file(stored_, content);
    give_to_other(stored_, 0644);
    const nlohmann::json entry = quarantined_file("q1", home_ / "dl" / "report.txt", stored_);
    inst_.write("data/quarantine.json", quarantine_index(nlohmann::json::array({entry})));
  }
  RunResult restore() const {
    return inst_.run({"--restore-quarantine"}, Opts().env({"NO_COLOR=1"}));
  }

  Installation inst_;
  TempDir base_;
  fs::path home_, victim_, stored_;
};

TEST_F(RestoreUnderAttack, AParentSwappedForALinkIsNeverWrittenThrough) {
  const std::string dl = (home_ / "dl").string();
  // The directory on the way is swapped back and forth with a link to root's directory, and a
  // FIFO waits under the file's name.
  Attacker attacker("mv " + dl + " " + dl + ".real 2>/dev/null; ln -s " + victim_.string() + " " +
                    dl + " 2>/dev/null; rm -f " + dl + "; mv " + dl + ".real " + dl +
                    " 2>/dev/null; mkfifo " + dl + "/report.txt 2>/dev/null");
  int restored = 0, kept = 0;
  for (int round = 0; round < kRounds * 2; ++round) {
    quarantine("round " + std::to_string(round) + "\n");
    const auto result = restore();
    EXPECT_TRUE(fs::is_empty(victim_)) << "round " << round;
    if (result.status == 0) {
      ++restored;
      EXPECT_THAT(result.out, EndsWith("[OK] 1 fichier(s) restaure(s) a leur emplacement "
                                       "d'origine.\n"));
      EXPECT_FALSE(fs::exists(stored_)) << "round " << round;
    } else {
      ++kept;
      EXPECT_EQ(result.status, 1) << "round " << round << ": " << result.err;
      EXPECT_THAT(result.err, StartsWith("[ERREUR] Echec de restauration: " + stored_.string() +
                                         " -> " + dl + "/report.txt\n"))
          << "round " << round;
      EXPECT_TRUE(fs::exists(stored_)) << "round " << round;
      EXPECT_THAT(inst_.read("data/quarantine.json"), HasSubstr("\"status\": \"quarantined\""));
    }
  }
  EXPECT_EQ(restored + kept, kRounds * 2);
}

TEST_F(RestoreUnderAttack, LinksAndDirectoriesOnTheWayDecidedByWhoMadeThem) {
  const fs::path dl = home_ / "dl";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool restored;
    fs::path lands;  // where the file must be when restored
  };
  const fs::path root_link = base_.path() / "root-link";
  const Case cases[] = {
      {"their link to root's directory",
       [&] {
         fs::remove_all(dl);
         as_other("ln -s " + victim_.string() + " " + dl.string());
       },
       false,
       {}},
      {"a third user's directory",
       [&] {
         fs::remove_all(dl);
         fs::create_directories(dl);
         ASSERT_EQ(::chown(dl.c_str(), 12345, 12345), 0);
       },
       false,
       {}},
      {"their own directory, recreated when missing", [&] { fs::remove_all(dl); }, true,
       dl / "report.txt"},
  };
  for (const Case& c : cases) {
    c.prepare();
    quarantine(c.what);
    const auto result = restore();
    EXPECT_TRUE(fs::is_empty(victim_)) << c.what;
    EXPECT_EQ(result.status, c.restored ? 0 : 1) << c.what << ": " << result.err;
    if (c.restored) {
      EXPECT_EQ(read_file_or_die(c.lands), c.what);
    }
  }

  // A link that root made in root's directory is followed, as /var -> private/var on a Mac.
  fs::remove_all(dl);
  fs::create_directories(base_.path() / "private" / "dl");
  give_to_other(base_.path() / "private" / "dl", 0755);
  fs::create_directory_symlink(base_.path() / "private" / "dl", dl);
  ASSERT_EQ(::lchown(dl.c_str(), 0, 0), 0);
  // dl's directory (home) is the other user's: their directory, so root's link there is not
  // enough. Moved into root's own directory, it is.
  quarantine("through root's link");
  EXPECT_EQ(restore().status, 1);
  ASSERT_EQ(::chown(home_.c_str(), 0, 0), 0);
  const auto through = restore();
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_EQ(read_file_or_die(base_.path() / "private" / "dl" / "report.txt"),
            "through root's link");
  (void)root_link;
}

TEST_F(RestoreUnderAttack, LeftoversOfAKilledRunGoButOnlyThose) {
  // What a killed copy leaves: root's own 0600 file of that name. Beside it, the other user's
  // files of the same pattern, and root's index-writer leftover in the data directory.
  const fs::path dl = home_ / "dl";
  write_file(dl / ".zentrik-restore.Ab12Cd", "half a copy");
  ASSERT_EQ(::chmod((dl / ".zentrik-restore.Ab12Cd").c_str(), 0600), 0);
  as_other("echo theirs > " + (dl / ".zentrik-restore.Zz99Yy").string());
  as_other("echo theirs > " + (dl / ".zentrik-restore.long-name").string());
  write_file(inst_.dir() / "data" / ".quarantine.json.Qw12Er", "{\"half");
  write_file(inst_.dir() / "data" / ".quarantine.json.kept", "not ours");
  quarantine("whole");
  const auto result = restore();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file_or_die(dl / "report.txt"), "whole");
  EXPECT_FALSE(fs::exists(dl / ".zentrik-restore.Ab12Cd"));
  EXPECT_TRUE(fs::exists(dl / ".zentrik-restore.Zz99Yy"));
  EXPECT_TRUE(fs::exists(dl / ".zentrik-restore.long-name"));
  EXPECT_FALSE(fs::exists(inst_.dir() / "data" / ".quarantine.json.Qw12Er"));
  EXPECT_TRUE(fs::exists(inst_.dir() / "data" / ".quarantine.json.kept"));
}

}  // namespace
}  // namespace zentrik::testing
