// Rewrites of config.toml run side by side take turns: none is lost.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "blackbox.h"
#include "common/base/file_descriptor.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Starting config with both response switches off and an old sender; the tests check that rewrites
// replace these values.
constexpr std::string_view kConfig =
    "[collecte_threats.response]\nenabled = false\nprevention_enabled = false\n\n"
    "[sender]\nserver_url = \"https://old.example\"\napi_key = \"old\"\n";

// Whether some process waits in /proc/locks for a flock on the inode of `dir`.
bool someone_waits_for(const fs::path& dir) {
  // The inode identifies the directory in /proc/locks, where each entry names it as device fields
  // followed by `:inode`. The leading colon and trailing space stop one inode from matching a
  // longer number that contains it.
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    // Lines with `-> FLOCK` are blocked requests, so the holder's own entry, which has no arrow,
    // never counts.
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(ConfigLock, SetupWaitsWhileTheInstallationDirectoryIsLocked) {
  Installation inst;
  inst.write("config.toml", kConfig);
  // The test holds an exclusive flock on the installation directory itself, so `--setup` is
  // expected to block until it is released.
  FileDescriptor lock(::open(inst.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(lock.valid());
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

  RunResult result;
  std::thread setup(
      [&] { result = inst.run({"--setup"}, Opts().input("https://new.example\nnew-key\n")); });
  // The command is known to wait once the kernel lists it as a waiter of the lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 10 ms for up to 60 s. The deadline keeps a tool that never waits from hanging the
  // test; the check after the loop then fails instead.
  while (!someone_waits_for(inst.dir()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(someone_waits_for(inst.dir()));
  // While it is blocked, the tool must not have changed the file.
  EXPECT_EQ(inst.read("config.toml"), kConfig);

  // Closing the descriptor drops the lock and lets the waiting setup go on.
  lock.reset();
  setup.join();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(inst.read("config.toml"), HasSubstr("api_key = \"new-key\"\n"));
  // The lock leaves nothing behind in the installation directory.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(inst.dir())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Only the entries the installation already had remain: no lock file or temporary file is left
  // behind.
  EXPECT_EQ(names, (std::vector<std::string>{".launchd", "config.toml", "zentrik-edr"}));
}

TEST(ConfigLock, ConcurrentSetupAndSwitchesLoseNothing) {
  Installation inst;
  inst.write("config.toml", kConfig);
  // Each round runs one `--setup` and three response switches at once (i = 1 and 3 enable, 2
  // disables). Every run must succeed, and the new key must survive.
  for (int round = 0; round < 3; ++round) {
    const std::string key = "key-" + std::to_string(round);
    std::vector<std::thread> runs;
    std::vector<RunResult> results(4);
    runs.emplace_back([&] {
      results[0] = inst.run({"--setup"}, Opts().input("https://a.example\n" + key + "\n"));
    });
    for (int i = 1; i < 4; ++i) {
      runs.emplace_back([&, i] {
        results[i] = inst.run({"--response", i % 2 ? "enable" : "disable"}, Opts());
      });
    }
    for (auto& run : runs) run.join();
    for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = inst.read("config.toml");
    EXPECT_THAT(text, HasSubstr("api_key = \"" + key + "\"\n")) << text;
    // Both switches must come from the same rewrite: both true or both false, never a mix.
    EXPECT_THAT(text, ::testing::AnyOf(HasSubstr("enabled = true\nprevention_enabled = true\n"),
                                       HasSubstr("enabled = false\nprevention_enabled = false\n")));
  }
}

}  // namespace
}  // namespace zentrik::testing
