// The one-line download progress that `--update` draws on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zentrik {

// The text of the line: bytes received, of the announced size when there is one (with a bar
// and the share done), and the mean rate so far, as
// "  [##########----------]  50%  2.0 MB / 4.0 MB  1.3 MB/s" or "  2.0 MB  1.3 MB/s".
std::string render_progress(uint64_t received, uint64_t announced, double seconds);

// Draws the line on `out`, at most ten times a second, and erases it at the end. Draws nothing
// when `out` is not a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* out);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(uint64_t received, uint64_t announced);
  // Erases the line if one was drawn.
  void finish();

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace zentrik
