// The quarantine store: the index of quarantined items (quarantine.json in the data directory),
// the directory holding the quarantined files, and the release of everything it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/error.h"
#include "common/base/rfc3339.h"

namespace zentrik {

// The one status the store itself writes; any other status means still in quarantine.
inline constexpr std::string_view kQuarantineReleased = "released";

// One quarantined item, as the agent's services record it.
struct QuarantineEntry {
  std::string id;
  std::string name;
  std::string item_type;  // "file", "process", or another kind
  std::string original_path;
  std::string quarantine_path;
  std::string quarantine_date;  // RFC 3339 date-time
  std::string source;
  std::string threat_level;
  std::string detection_reason;
  std::string detection_engine;
  std::optional<uint32_t> process_id;
  std::optional<std::string> file_hash;
  std::string status;

  bool operator==(const QuarantineEntry&) const = default;
};

// The whole index: summary counts and every entry, released ones included, in file order.
struct QuarantineInfo {
  uint32_t total_items = 0;
  uint32_t files_quarantined = 0;
  uint32_t processes_quarantined = 0;
  uint32_t items_this_week = 0;
  std::vector<QuarantineEntry> items;

  bool operator==(const QuarantineInfo&) const = default;
};

// Reads an index. Every key is required except an entry's "process_id" and "file_hash" (absent
// or null: none); counts and process ids are unsigned 32-bit integers; other keys are ignored.
// Fails on anything else, including what the strict JSON reader refuses (a repeated key, ...).
Result<QuarantineInfo> parse_quarantine_info(std::string_view text);

// The index as written to disk: two-space indentation, keys in declaration order, null for an
// absent optional, "[]" for no entries, no final line feed. Fails only on text that is not UTF-8.
Result<std::string> serialize_quarantine_info(const QuarantineInfo& info);

// Recomputes the four counts from the entries: total, files and processes among the entries not
// released, and every entry whose date lies at or after `now` minus seven days.
void recalculate_counts(QuarantineInfo& info);
void recalculate_counts(QuarantineInfo& info, rfc3339::Instant now);

// Moves the file `src` to `dst`, replacing a file there: a rename, else (another file system) a
// copy with the permission bits, put in place by a rename so `dst` is never half-written, and the
// source deleted. False when the source cannot be examined or the copy fails. The destination's
// directory must exist.
bool move_file(const std::filesystem::path& src, const std::filesystem::path& dst);

// What a release did: the files given back, and the entries whose file exists but could not be
// given back (still pending in the index, so a later run retries them).
struct ReleaseResult {
  struct Failure {
    std::string id;
    std::string quarantine_path;
    std::string original_path;
  };
  uint32_t restored = 0;
  std::vector<Failure> failed;
};

// The index of one data directory, held in memory behind a lock. Never fails towards its caller:
// problems are reported as diagnostic events with the target "quarantine".
class QuarantineStore {
 public:
  // Replaces the index file with its new content; the default is the crash-safe writer.
  using IndexWriter = std::function<Status(const std::filesystem::path&, std::string_view)>;

  // Creates `data_dir`/quarantine (mode 0700) and reads `data_dir`/quarantine.json; a missing,
  // unreadable or invalid index gives an empty store and is left on disk as it is. Whether the
  // index was there but could not be read is told by index_error().
  explicit QuarantineStore(std::filesystem::path data_dir);
  QuarantineStore(std::filesystem::path data_dir, IndexWriter writer);

  std::filesystem::path index_path() const { return data_dir_ / "quarantine.json"; }
  std::filesystem::path quarantine_dir() const { return data_dir_ / "quarantine"; }

  QuarantineInfo get_info() const;

  // Why an index that exists could not be read or parsed (then the store is empty, and a release
  // would give nothing back while the files stay locked away); none when it was read or is absent.
  const std::optional<Error>& index_error() const { return index_error_; }

  // Writes the in-memory index to quarantine.json; a failure is logged, and the old file stays.
  void persist() const;

  // Puts every pending entry's file back at its original path (its directory created first) and
  // marks it released; an entry whose quarantined file is missing is marked released too. An
  // entry whose file is there but cannot be moved stays pending and is listed in the result.
  // Then recounts and persists.
  ReleaseResult release_all();

 private:
  std::filesystem::path data_dir_;
  IndexWriter writer_;
  mutable std::mutex mutex_;
  QuarantineInfo info_;
  std::optional<Error> index_error_;
};

}  // namespace zentrik
