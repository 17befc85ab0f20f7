/*
 * Formats and draws the download progress line: render_progress builds the text from bytes,
 * announced size and elapsed seconds, and ProgressLine prints it in place from update, at most
 * once per 100 ms, and erases it in finish or its destructor. Nothing is drawn unless the stream
 * was a terminal when the object was built.
 */
#include "cli/commands/update_progress.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

namespace zentrik {
namespace {

constexpr int kBarWidth = 20;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string megabytes(double bytes) { return fmt::format("{:.1f} MB", bytes / 1048576.0); }

}  // namespace

std::string render_progress(uint64_t received, uint64_t announced, double seconds) {
  const std::string rate =
      seconds > 0 ? megabytes(static_cast<double>(received) / seconds) + "/s" : "-- MB/s";
  if (announced == 0) {
    return fmt::format("  {}  {}", megabytes(static_cast<double>(received)), rate);
  }
  // Clamped, so 5000000 of 4194304 bytes shows a full bar and 100%; both casts truncate, so 0.5 ×
  // 20 fills 10 cells.
  const double done = std::min(1.0, static_cast<double>(received) / static_cast<double>(announced));
  const int filled = static_cast<int>(done * kBarWidth);
  return fmt::format("  [{}{}] {:3}%  {} / {}  {}", std::string(filled, '#'),
                     std::string(kBarWidth - filled, '-'), static_cast<int>(done * 100),
                     megabytes(static_cast<double>(received)),
                     megabytes(static_cast<double>(announced)), rate);
}

ProgressLine::ProgressLine(std::FILE* out)
    : out_(out), enabled_(::isatty(::fileno(out)) == 1), start_(std::chrono::steady_clock::now()) {}

// Erases a line still drawn when the caller leaves early; after an explicit finish this does
// nothing, since drawn_ was reset.
ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(uint64_t received, uint64_t announced) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first update after construction or after finish always draws, because drawn_ is then
  // false.
  if (drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Carriage return and erase-line: the line is redrawn in place.
  fmt::print(out_, "\r\x1b[2K{}", render_progress(received, announced, seconds));
  std::fflush(out_);
  drawn_ = true;
}

void ProgressLine::finish() {
  if (!drawn_) return;
  std::fputs("\r\x1b[2K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace zentrik
