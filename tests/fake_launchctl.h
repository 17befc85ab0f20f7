// A fake `launchctl` for tests of the code that runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "blackbox.h"

namespace zentrik::testing {

// A directory holding a fake `launchctl`, put alone (with the basic tools) on PATH for the
// test's duration, so the real functions run it as they would run launchd's.
class FakeLaunchctl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    use_path(dir_.path().string() + ":/usr/bin:/bin");
  }
  void TearDown() override {
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

  void use_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

  // Writes the fake with `body` after its shebang line, with the given permission bits.
  void write_fake(const std::string& body,
                  std::filesystem::perms perms = std::filesystem::perms::owner_all) const {
    const std::filesystem::path script = dir_.path() / "launchctl";
    write_file(script, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(script, perms);
  }

  // A fake that records its arguments, one line per run, and exits with `code`.
  void write_recorder(int code) const {
    write_fake("printf '%s\\n' \"$*\" >>'" + calls_path().string() + "'\nexit " +
               std::to_string(code));
  }
  std::filesystem::path calls_path() const { return dir_.path() / "calls.log"; }
  std::string calls() const {
    return std::filesystem::exists(calls_path()) ? read_file_or_die(calls_path()) : std::string();
  }

  TempDir dir_;
  std::optional<std::string> saved_path_;
};

}  // namespace zentrik::testing
