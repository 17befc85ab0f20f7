// Runs the built tool as a user would: from a temporary installation directory, with a chosen
// environment, standard input and PATH (the platform stand-ins first).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrik::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit code; 128 + signal number when killed
};

struct RunOptions {
  std::vector<std::string> env;       // extra "NAME=value" entries, added over the base set
  std::string stdin_text;             // written to standard input, then closed
  std::filesystem::path cwd;          // working directory; the installation directory if empty
  std::vector<std::string> path_dirs; // searched before the stand-ins
  bool stand_ins = true;              // false leaves platform-sim/bin off PATH
  // Called in the child before the tool starts (only system calls there: the test process may
  // have threads); false ends the child with status 125.
  std::function<bool()> in_child;
};

// A fresh installation directory holding a copy of the tool, removed at the end of the test.
// The base environment is PATH (stand-ins, then /usr/bin:/bin), HOME, and
// LAUNCHCTL_SIM_STATE, the state directory of the launchctl stand-in (`launchd_dir()`).
class Installation {
 public:
  Installation();
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path binary() const { return dir_ / "zentrik-edr"; }
  std::filesystem::path launchd_dir() const { return dir_ / ".launchd"; }

  // Writes a file relative to the installation directory, creating parent directories.
  void write(const std::filesystem::path& relative, std::string_view content) const;
  std::string read(const std::filesystem::path& relative) const;

  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

 private:
  std::filesystem::path dir_;
};

// A temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent directories.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file_or_die(const std::filesystem::path& path);

// The platform stand-ins' directory (platform-sim/bin of the source tree).
std::filesystem::path sim_bin_dir();

}  // namespace zentrik::testing
