/*
 * Reads and writes the quarantine index as JSON, recomputes its summary counts, moves files
 * between paths, and runs the store that loads the index and gives quarantined files back. Parsing
 * first checks the text against the kIndex shape in parse_json, then reads each count and each
 * item by hand, so a single bad member rejects the whole index. Writing builds an ordered_json in
 * a fixed key order and dumps it with two-space indentation. QuarantineStore keeps info_ behind
 * mutex_; the constructor prepares the quarantine directory, removes temporary files beside the
 * index, and loads the index, recording any failure in index_error_. release_all changes entries
 * and recounts under the lock, then releases it before calling persist, which takes the same
 * non-recursive mutex again.
 */
#include "common/quarantine/quarantine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "common/base/diag.h"
#include "common/base/file_descriptor.h"
#include "common/base/file_io.h"
#include "common/base/json_reader.h"
#include "common/base/leftovers.h"
#include "common/quarantine/restore.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The target of every diagnostic event emitted here; the tests expect each event to carry it.
constexpr const char* kTarget = "quarantine";

// Joins the message and each cause with ": ", so a message "open failed" with one cause "denied"
// gives "open failed: denied".
std::string describe(const Error& error) {
  std::string text = error.message();
  for (const std::string& cause : error.causes()) text += ": " + cause;
  return text;
}

// ---- Reading the index ----

// The members read from the index: any other is skipped, whatever its value, and a listed one
// twice in one object makes the index invalid.
constexpr JsonMember kEntryMembers[] = {
    {"id"},
    {"name"},
    {"item_type"},
    {"original_path"},
    {"quarantine_path"},
    {"quarantine_date"},
    {"source"},
    {"threat_level"},
    {"detection_reason"},
    {"detection_engine"},
    {"process_id"},
    {"file_hash"},
    {"status"},
};
constexpr JsonShape kEntry{kEntryMembers};
// The second field links "items" to kEntry, so each element of the items array is checked against
// the entry member list.
constexpr JsonMember kIndexMembers[] = {
    {"total_items"},     {"files_quarantined"}, {"processes_quarantined"},
    {"items_this_week"}, {"items", &kEntry},
};
constexpr JsonShape kIndex{kIndexMembers};

// A member of `object` that must be there; null when it is not.
const json* member(const json& object, const char* name) {
  // The pointer refers into `object` and stays valid only as long as `object` does.
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Accepts only JSON integers in 0..4294967295: 12.0 fails is_number_integer, 4294967296 fails the
// unsigned bound, and -1 fails the signed branch. On failure `out` keeps its old value.
bool read_u32(const json* value, uint32_t& out) {
  if (value == nullptr || !value->is_number_integer()) return false;
  if (value->is_number_unsigned()) {
    const uint64_t n = value->get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) return false;
    out = static_cast<uint32_t>(n);
    return true;
  }
  const int64_t n = value->get<int64_t>();
  if (n < 0 || n > int64_t{std::numeric_limits<uint32_t>::max()}) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// Only a JSON string is accepted, so a null or a number fails the caller.
bool read_string(const json* value, std::string& out) {
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// Every one of the eleven string members is required. process_id and file_hash may be absent or
// null, which leaves the optional empty; any other type fails the entry.
std::optional<QuarantineEntry> read_entry(const json& object) {
  if (!object.is_object()) return std::nullopt;
  QuarantineEntry entry;
  // Pairs each member name with its field, so a single loop reads them all.
  const std::pair<const char*, std::string*> strings[] = {
      {"id", &entry.id},
      {"name", &entry.name},
      {"item_type", &entry.item_type},
      {"original_path", &entry.original_path},
      {"quarantine_path", &entry.quarantine_path},
      {"quarantine_date", &entry.quarantine_date},
      {"source", &entry.source},
      {"threat_level", &entry.threat_level},
      {"detection_reason", &entry.detection_reason},
      {"detection_engine", &entry.detection_engine},
      {"status", &entry.status},
  };
  for (const auto& [name, field] : strings) {
    if (!read_string(member(object, name), *field)) return std::nullopt;
  }
  // A null is treated like an absent member, which matches entry_json writing null for an empty
  // optional.
  if (const json* pid = member(object, "process_id"); pid != nullptr && !pid->is_null()) {
    uint32_t value = 0;
    if (!read_u32(pid, value)) return std::nullopt;
    entry.process_id = value;
  }
  if (const json* hash = member(object, "file_hash"); hash != nullptr && !hash->is_null()) {
    std::string value;
    if (!read_string(hash, value)) return std::nullopt;
    entry.file_hash = std::move(value);
  }
  return entry;
}

// ---- Writing the index ----

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  // Gives null for an empty optional, so entry_json always writes both optional keys.
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// ordered_json keeps insertion order, so the keys appear on disk in the order listed here.
nlohmann::ordered_json entry_json(const QuarantineEntry& e) {
  return nlohmann::ordered_json{
      {"id", e.id},
      {"name", e.name},
      {"item_type", e.item_type},
      {"original_path", e.original_path},
      {"quarantine_path", e.quarantine_path},
      {"quarantine_date", e.quarantine_date},
      {"source", e.source},
      {"threat_level", e.threat_level},
      {"detection_reason", e.detection_reason},
      {"detection_engine", e.detection_engine},
      {"process_id", optional_json(e.process_id)},
      {"file_hash", optional_json(e.file_hash)},
      {"status", e.status},
  };
}

// ---- Moving files ----

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// Reads errno when called, so it must come straight after the failing system call.
Error errno_error() { return Error::from_errno(errno); }

// Copies the regular file `src` over `dst` as copy_into does.
Status copy_into_place(const fs::path& src, const struct stat& src_st, const fs::path& dst) {
  // c_str() would cut a path at an embedded NUL and name a different file, so such a path is
  // refused first.
  if (has_nul(dst)) return fail("file name contained an unexpected NUL byte");
  // A bare name such as "o" has no parent, so the current directory is opened.
  const fs::path dir = dst.has_parent_path() ? dst.parent_path() : fs::path(".");
  // The directory is opened so copy_into can work relative to its descriptor, using only the leaf
  // name.
  FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return fail(errno_error());
  return copy_into(src, src_st, dir_fd.get(), dst.filename().string());
}

// The fields are, in order, error, src and dest.
void warn_move_failed(const Error& error, const fs::path& src, const fs::path& dst) {
  diag::emit(diag::Level::kWarn, kTarget, "Failed to move file to quarantine",
             {{"error", describe(error)}, {"src", src.string()}, {"dest", dst.string()}});
}

}  // namespace

// Errors from the reader itself (syntax, repeated listed key, shape) are passed on as they are;
// any later structural problem gives the single error "invalid quarantine index".
Result<QuarantineInfo> parse_quarantine_info(std::string_view text) {
  auto root = parse_json(text, kIndex);
  if (!root) return fail(root.error());
  const Error invalid("invalid quarantine index");
  // A top-level array such as "[]" gets through parse_json but is refused here.
  if (!root->is_object()) return fail(invalid);
  QuarantineInfo info;
  if (!read_u32(member(*root, "total_items"), info.total_items) ||
      !read_u32(member(*root, "files_quarantined"), info.files_quarantined) ||
      !read_u32(member(*root, "processes_quarantined"), info.processes_quarantined) ||
      !read_u32(member(*root, "items_this_week"), info.items_this_week)) {
    return fail(invalid);
  }
  const json* items = member(*root, "items");
  if (items == nullptr || !items->is_array()) return fail(invalid);
  info.items.reserve(items->size());
  for (const json& object : *items) {
    auto entry = read_entry(object);
    // A single malformed entry makes the whole index invalid; nothing is partly loaded.
    if (!entry) return fail(invalid);
    info.items.push_back(std::move(*entry));
  }
  return info;
}

Result<std::string> serialize_quarantine_info(const QuarantineInfo& info) {
  auto items = nlohmann::ordered_json::array();
  for (const QuarantineEntry& entry : info.items) items.push_back(entry_json(entry));
  const nlohmann::ordered_json root{
      {"total_items", info.total_items},
      {"files_quarantined", info.files_quarantined},
      {"processes_quarantined", info.processes_quarantined},
      {"items_this_week", info.items_this_week},
      {"items", std::move(items)},
  };
  // nlohmann's dump throws type_error on a string that is not valid UTF-8; the exception becomes a
  // failed Result.
  try {
    return root.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

void recalculate_counts(QuarantineInfo& info) {
  // Uses the wall clock; the two-argument form takes a fixed instant.
  recalculate_counts(info, rfc3339::from_time_point(std::chrono::system_clock::now()));
}

void recalculate_counts(QuarantineInfo& info, rfc3339::Instant now) {
  // 604800 is 7 × 24 × 3600 seconds. Keeping the nanoseconds puts the bound exactly seven days
  // back: a now of 2026-12-13T12:00:00.000000500Z gives 2026-12-06T12:00:00.000000500Z.
  const rfc3339::Instant week_ago{now.seconds - std::chrono::seconds(604800), now.nanoseconds};
  // Stale counts from the file are discarded, never added to.
  info.total_items = info.files_quarantined = info.processes_quarantined = 0;
  info.items_this_week = 0;
  for (const QuarantineEntry& entry : info.items) {
    // The status must match exactly, so "Released" or an empty status counts as pending.
    if (entry.status != kQuarantineReleased) {
      ++info.total_items;
      // item_type must be exactly "file" or "process"; any other kind counts only in the total.
      if (entry.item_type == "file") ++info.files_quarantined;
      if (entry.item_type == "process") ++info.processes_quarantined;
    }
    // Released entries still count toward the week. A date that does not parse never counts, and a
    // future date always does.
    const auto date = rfc3339::parse(entry.quarantine_date);
    if (date && *date >= week_ago) ++info.items_this_week;
  }
}

bool move_file(const fs::path& src, const fs::path& dst) {
  struct stat st;
  // A missing or NUL-bearing source returns false without emitting any event.
  if (has_nul(src) || ::stat(src.c_str(), &st) != 0) return false;
  // A rename on the same file system replaces `dst` in one step. Any failure, whether a
  // cross-device move, a missing directory or a directory in the way, falls through to the copy,
  // which reports its own error.
  if (!has_nul(dst) && ::rename(src.c_str(), dst.c_str()) == 0) return true;
  if (auto copied = copy_into_place(src, st, dst); !copied) {
    warn_move_failed(copied.error(), src, dst);
    return false;
  }
  ::unlink(src.c_str());
  return true;
}

QuarantineStore::QuarantineStore(fs::path data_dir)
    : QuarantineStore(std::move(data_dir), [](const fs::path& path, std::string_view content) {
        // The default writer replaces the index through write_file_atomic.
        return write_file_atomic(path, content);
      }) {}

QuarantineStore::QuarantineStore(fs::path data_dir, IndexWriter writer)
    : data_dir_(std::move(data_dir)), writer_(std::move(writer)) {
  std::error_code ec;
  // A failure is logged but construction goes on, so the index is still read.
  fs::create_directories(quarantine_dir(), ec);
  if (ec) {
    diag::emit(diag::Level::kError, kTarget, "Failed to create quarantine directory",
               {{"error", describe(Error::from_errno(ec.value()))}});
  }
  // `replace` sets exactly owner read, write and execute, which also closes an existing directory
  // that others could read.
  fs::permissions(quarantine_dir(), fs::perms::owner_all, fs::perm_options::replace, ec);
  // A writer killed mid-write leaves its temporary file beside the index.
  if (FileDescriptor dir(::open(data_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir.get() >= 0) {
    // Passes the prefix "." + "quarantine.json" + "." to remove_own_temp_files.
    remove_own_temp_files(dir.get(), "." + index_path().filename().string() + ".");
  }

  const fs::path index = index_path();
  // An error while checking, such as permission denied on the directory, is recorded in
  // index_error_ without any event.
  const bool exists = fs::exists(index, ec);
  if (ec) {
    index_error_ = Error::from_errno(ec.value());
    return;
  }
  // A missing index gives an empty store with no error.
  if (!exists) return;
  // The index keeps released entries for ever: it is read whatever its size.
  auto text = read_file_utf8(index, kNoReadFileLimit);
  // A read failure, such as a directory at the index path or bytes that are not UTF-8, is both
  // logged and recorded.
  if (!text) {
    diag::emit(diag::Level::kWarn, kTarget, "Failed to read quarantine.json, starting fresh",
               {{"error", describe(text.error())}});
    index_error_ = std::move(text.error());
    return;
  }
  // An invalid index is taken as empty and left on disk as it is.
  auto info = parse_quarantine_info(*text);
  // A parse failure is recorded but not logged.
  if (!info) {
    index_error_ = std::move(info.error());
    return;
  }
  info_ = std::move(*info);
}

QuarantineInfo QuarantineStore::get_info() const {
  // Returns a copy taken under the lock, so the caller gets a consistent snapshot.
  std::lock_guard lock(mutex_);
  return info_;
}

void QuarantineStore::persist() const {
  // The lock is held across serialization and the write, so two calls never interleave their
  // content. A caller must not already hold mutex_.
  std::lock_guard lock(mutex_);
  auto text = serialize_quarantine_info(info_);
  if (!text) {
    diag::emit(diag::Level::kError, kTarget, "Failed to serialize quarantine data",
               {{"error", describe(text.error())}});
    return;
  }
  // On failure the index file on disk is left as it was.
  if (auto written = writer_(index_path(), *text); !written) {
    diag::emit(diag::Level::kError, kTarget, "Failed to write quarantine.json",
               {{"error", describe(written.error())}});
  }
}

ReleaseResult QuarantineStore::release_all() {
  ReleaseResult result;
  {
    std::lock_guard lock(mutex_);
    for (QuarantineEntry& entry : info_.items) {
      // Skipping released entries makes a second run retry only what is still pending.
      if (entry.status == kQuarantineReleased) continue;
      const fs::path from = entry.quarantine_path;
      const fs::path to = entry.original_path;
      struct stat st;
      // stat follows links, so a symlink loop fails with ELOOP; the entry then stays pending.
      if (has_nul(from) || ::stat(from.c_str(), &st) != 0) {
        // Only a file known to be gone is given up; one that cannot be looked at may still be
        // there, and its entry is kept for a later run.
        if (has_nul(from) || errno == ENOENT || errno == ENOTDIR) {
          // A path with an embedded NUL can never be opened, so it is treated like a missing file.
          entry.status = kQuarantineReleased;
          continue;
        }
      } else {
        // Walked to from descriptors: a link or directory that another user planted on the way
        // keeps the entry pending rather than steer root's write.
        if (auto restored = restore_file(from, st, to); !restored) {
          // This failure event is followed by the general failure event below.
          warn_move_failed(restored.error(), from, to);
        } else {
          diag::emit(diag::Level::kInfo, kTarget, "Item restored to original location",
                     {{"id", entry.id}, {"original_path", entry.original_path}});
          ++result.restored;
          entry.status = kQuarantineReleased;
          continue;
        }
      }
      // Reached for a stat error other than ENOENT or ENOTDIR, or for a failed restore; the entry
      // stays pending and is listed in `failed`.
      diag::emit(diag::Level::kWarn, kTarget, "Failed to restore item to original location",
                 {{"id", entry.id}, {"original_path", entry.original_path}});
      result.failed.push_back({entry.id, entry.quarantine_path, entry.original_path});
    }
    // The recount runs under the same lock as the status changes.
    recalculate_counts(info_);
  }
  // persist is called after the lock is released, because it locks mutex_ itself.
  persist();
  // This summary event is emitted even when some entries failed.
  diag::emit(diag::Level::kInfo, kTarget, "All quarantined items released",
             {{"restored", std::to_string(result.restored)}});
  return result;
}

}  // namespace zentrik
