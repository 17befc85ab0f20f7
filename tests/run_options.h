// A short way to spell the options of one black-box run: Opts().env({...}).cwd(dir).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "blackbox.h"

namespace zentrik::testing {

// Builds RunOptions one field at a time, so a test names only what it changes.
class Opts {
 public:
  Opts& env(std::vector<std::string> entries) {
    options_.env = std::move(entries);
    return *this;
  }
  Opts& input(std::string text) {
    options_.stdin_text = std::move(text);
    return *this;
  }
  Opts& cwd(std::filesystem::path dir) {
    options_.cwd = std::move(dir);
    return *this;
  }
  Opts& path_first(std::string dir) {
    options_.path_dirs.push_back(std::move(dir));
    return *this;
  }
  Opts& without_stand_ins() {
    options_.stand_ins = false;
    return *this;
  }
  Opts& in_child(std::function<bool()> step) {
    options_.in_child = std::move(step);
    return *this;
  }
  operator const RunOptions&() const { return options_; }

 private:
  RunOptions options_;
};

}  // namespace zentrik::testing
