// A private view of the fixed system paths for one run of the tool, so that tests of the
// installation never touch this machine's /tmp/zentrik_update_backup or /etc/zentrik and two
// builds can test at once: the run gets a mount namespace of its own where /tmp is `tmp()` and
// /etc/zentrik is `etc_zentrik()` (an overlay keeps the rest of /etc as it is).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "blackbox.h"

namespace zentrik::testing {

class PrivateSystem {
 public:
  // `keep`: directories under /tmp that the run must still see at their own paths (the
  // installation, a TMPDIR of the test).
  explicit PrivateSystem(std::vector<std::filesystem::path> keep);

  // Where the run's /tmp and /etc/zentrik are, seen from the test (and from attackers).
  std::filesystem::path tmp() const { return root_.path() / "tmp"; }
  std::filesystem::path etc_zentrik() const { return root_.path() / "etc-zentrik"; }
  // A path of the run's /tmp as the test sees it.
  std::filesystem::path host(const std::filesystem::path& in_run) const;

  // The step for RunOptions::in_child.
  std::function<bool()> enter() const;

  // Whether this machine lets the tests make mount namespaces (root with CAP_SYS_ADMIN).
  static bool available();

 private:
  TempDir root_;
  std::vector<std::string> keep_;
  std::string scratch_, overlay_options_, tmp_, etc_zentrik_;
};

}  // namespace zentrik::testing
