#include "cli/commands/stats.h"

#include <fmt/format.h>

#include <cstring>
#include <iterator>

#include "cli/commands/commands.h"
#include "common/base/console.h"
#include "common/base/input_file.h"
#include "common/base/line_reader.h"
#include "common/base/text_case.h"
#include "common/base/utf8.h"
#include "common/config/app_config.h"
#include "common/models/log_line.h"
#include "common/models/threat_event.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// A report built in memory and handed to the output a block at a time: a listing of millions of
// records costs a write per block, not per line. Each block ends at the end of a line, so what
// reaches the output is whole lines only.
class Listing {
 public:
  explicit Listing(std::FILE* out) : out_(out) { text_.reserve(kBlock + 4096); }
  ~Listing() { flush(); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  std::string& text() { return text_; }
  void paint(Style s, std::string_view piece) { paint_to(text_, s, piece); }
  // Appends the pieces with one size check and no call per piece where the compiler knows its
  // size: the line written once per record of a listing of millions.
  template <typename... Pieces>
  void append(const Pieces&... pieces) {
    const size_t at = text_.size();
    const size_t size = (piece_size(pieces) + ...);
    text_.resize_and_overwrite(at + size, [&](char* out, size_t) {
      char* cursor = out + at;
      (copy_piece(cursor, pieces), ...);
      return at + size;
    });
  }
  void number(uint64_t n) { fmt::format_to(std::back_inserter(text_), "{}", n); }

  // Ends a line; true while the output takes what is written.
  bool end_line() {
    text_ += '\n';
    if (text_.size() >= kBlock) flush();
    return !failed_;
  }

  void flush() {
    if (!text_.empty() && !failed_ &&
        std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size()) {
      failed_ = true;
    }
    text_.clear();
  }

  // Whether a write failed (a full disk, a reader gone): nothing more is worth listing, and the
  // run reports the failure when it ends.
  bool failed() const { return failed_; }

 private:
  template <size_t N>
  static constexpr size_t piece_size(const char (&)[N]) {
    return N - 1;
  }
  static size_t piece_size(std::string_view piece) { return piece.size(); }
  template <size_t N>
  static void copy_piece(char*& cursor, const char (&literal)[N]) {
    std::memcpy(cursor, literal, N - 1);
    cursor += N - 1;
  }
  static void copy_piece(char*& cursor, std::string_view piece) {
    std::memcpy(cursor, piece.data(), piece.size());
    cursor += piece.size();
  }

  static constexpr size_t kBlock = size_t{64} << 10;
  std::FILE* out_;
  std::string text_;
  bool failed_ = false;
};

// The place of a lower-cased severity among critical, high, medium, low; 4 for any other.
size_t severity_index(std::string_view sev) {
  if (sev == "critical") return 0;
  if (sev == "high") return 1;
  if (sev == "medium") return 2;
  if (sev == "low") return 3;
  return 4;
}

// The colour of each severity_index.
constexpr Style kSeverityStyles[] = {style::bold_red, style::red, style::yellow, style::green,
                                     style::white};

struct SeverityCounts {
  uint64_t critical = 0;
  uint64_t high = 0;
  uint64_t medium = 0;
  uint64_t low = 0;
  uint64_t shown = 0;

  void count(size_t severity) {
    uint64_t* const counters[] = {&critical, &high, &medium, &low};
    if (severity < std::size(counters)) ++*counters[severity];
  }
};

void print_summary(Listing& out, const SeverityCounts& counts, const std::string* filter) {
  out.end_line();
  out.text() += "  ";
  out.paint(style::bold_cyan, "=== Resume ===");
  out.end_line();
  const struct {
    Style style;
    std::string_view label;
    uint64_t count;
  } rows[] = {
      {style::bold_red, "CRITICAL:", counts.critical},
      {style::red, "HIGH:    ", counts.high},
      {style::yellow, "MEDIUM:  ", counts.medium},
      {style::green, "LOW:     ", counts.low},
  };
  for (const auto& row : rows) {
    out.text() += "  ";
    out.paint(row.style, row.label);
    out.text() += ' ';
    out.number(row.count);
    out.end_line();
  }
  out.text() += "  ";
  out.paint(style::dim, "──────────────");
  out.end_line();
  out.text() += "  ";
  out.paint(style::bold, "TOTAL:   ");
  out.text() += ' ';
  out.number(counts.critical + counts.high + counts.medium + counts.low);
  out.end_line();
  if (filter != nullptr) {
    out.text() += "  ";
    out.paint(style::bold, "AFFICHE: ");
    out.text() += ' ';
    out.number(counts.shown);
    out.text() += " (filtre: ";
    out.text() += *filter;
    out.text() += ')';
    out.end_line();
  }
  out.end_line();
}

}  // namespace

Result<std::vector<std::string>> log_tail_lines(const fs::path& path) {
  std::vector<std::string> lines;
  auto file = InputFile::open(path);
  if (!file) return lines;
  const auto size = file->size();
  if (!size) return fail(size.error());
  if (*size == 0) return lines;
  const uint64_t start = *size > kLogWindow ? *size - kLogWindow : 0;
  if (auto seeked = file->seek(start); !seeked) return fail(seeked.error());
  // The window as the file was when opened: what a collector appends meanwhile waits for the next
  // run, so the read ends even on a file that keeps growing.
  LineReader reader(file->fd(), *size - start, kLogWindow);
  // A window that starts after the first byte has cut its first line, whatever that line holds
  // (perhaps half a UTF-8 sequence): that line goes, never the whole line after it.
  bool first_line_cut = start > 0;
  while (const auto line = reader.next()) {
    if (first_line_cut) {
      first_line_cut = false;
      continue;
    }
    if (!is_valid_utf8(*line)) continue;
    const std::string_view trimmed = trim(*line);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  if (lines.size() > kLogLinesShown) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kLogLinesShown));
  }
  return lines;
}

Status show_log_tail(const fs::path& path, std::FILE* out) {
  Listing listing(out);
  listing.paint(style::bold_cyan, "Derniers logs:");
  listing.text() += ' ';
  listing.paint(style::dim, path.string());
  listing.end_line();
  listing.end_line();
  const auto lines = log_tail_lines(path);
  if (!lines) return fail(lines.error());
  if (lines->empty()) {
    listing.text() += "  ";
    listing.paint(style::dim, "Aucun log");
    listing.end_line();
    return {};
  }
  for (const std::string& text : *lines) {
    const auto event = read_log_line(text);
    if (!event) continue;
    listing.text() += "  ";
    listing.paint(style::dim, event->timestamp);
    listing.text() += " [";
    listing.paint(style::bold, std::to_string(event->event_id));
    listing.text() += "] ";
    listing.text() += event->provider_name;
    listing.text() += " (";
    listing.paint(style::dim, event->log_name);
    listing.text() += ')';
    listing.end_line();
  }
  listing.end_line();
  return {};
}

void show_threats(const fs::path& path, std::string_view level, std::FILE* out) {
  const std::string filter = to_lower(level);
  const bool show_all = filter == "all";
  Listing listing(out);
  listing.paint(style::bold_cyan, "Menaces detectees:");
  listing.text() += " (filtre: ";
  listing.text() += show_all ? std::string_view("tout") : std::string_view(filter);
  listing.text() += ')';
  listing.end_line();
  listing.end_line();
  auto file = InputFile::open(path);
  if (!file) {
    listing.text() += "  ";
    listing.paint(style::dim, "Aucune menace");
    listing.end_line();
    return;
  }
  // The file as it was when opened, so the read ends even while the collector appends. A line
  // longer than any record is skipped as it is read, never held whole.
  LineReader lines(file->fd(), file->size().value_or(0), LineReader::kDefaultBlockSize,
                   kMaxThreatLine);
  ThreatEventReader reader;
  SeverityCounts counts;
  const StyleMarks dim = style_marks(style::dim);
  const StyleMarks bold = style_marks(style::bold);
  const bool styled = styling_enabled();
  std::vector<StyleMarks> severities;
  for (const Style s : kSeverityStyles) severities.push_back(style_marks(s));
  while (const auto line = lines.next()) {
    const auto event = reader.read_view(*line, /*padded=*/true);
    if (!event) continue;
    const std::string sev = to_lower(event->rule_severity);
    const size_t severity = severity_index(sev);
    counts.count(severity);
    if (!show_all && sev != filter) continue;
    ++counts.shown;
    const StyleMarks& marks = severities[severity];
    const std::string_view category = event->category.value_or("-");
    if (styled) {
      listing.append("  ", dim.before, event->timestamp, dim.after, " [", marks.before,
                     event->rule_severity, marks.after, "] ", bold.before, event->rule_name,
                     bold.after, " (", dim.before, event->rule_engine, dim.after, ") [", category,
                     "]");
    } else {
      listing.append("  ", event->timestamp, " [", event->rule_severity, "] ", event->rule_name,
                     " (", event->rule_engine, ") [", category, "]");
    }
    if (!listing.end_line()) return;
  }
  print_summary(listing, counts, show_all ? nullptr : &filter);
}

Status cmd_stats_logs() {
  const auto config = AppConfig::load();
  if (!config) return fail(config.error());
  return show_log_tail(config->agent.data_dir / "logs.jsonl", stdout);
}

Status cmd_stats_threats(std::string_view level) {
  const auto config = AppConfig::load();
  if (!config) return fail(config.error());
  show_threats(config->agent.data_dir / "threats.jsonl", level, stdout);
  return {};
}

}  // namespace zentrik
