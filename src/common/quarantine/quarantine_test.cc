/*
 * Checks the quarantine index format, how the store opens an index, the counts, move_file and
 * release_all, each in its own temporary directory. EventLog captures the diagnostic events a
 * scope emits, so tests can assert exact messages and fields. Helpers build entries with fixed
 * defaults and indexes with stale counts. The cross-file-system tests use /dev/shm and are skipped
 * when it is on the same device. The last test forks a child that is killed by a file-size limit
 * while the index is being replaced.
 */
#include "common/quarantine/quarantine.h"

#include <fmt/chrono.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "blackbox.h"
#include "common/base/diag.h"
#include "common/base/file_io.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::read_file_or_die;
using testing::TempDir;
using testing::write_file;

// Collects the diagnostic events emitted while it lives.
class EventLog {
 public:
  EventLog() {
    // set_sink returns the previous sink, which the destructor puts back, so only events emitted
    // during this object's lifetime are collected.
    previous_ = diag::set_sink([this](const diag::Event& event) { events_.push_back(event); });
  }
  ~EventLog() { diag::set_sink(std::move(previous_)); }
  // "level message" of every event, in order.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& event : events_) {
      // Also asserts that every collected event uses the quarantine target.
      EXPECT_EQ(event.target, "quarantine");
      out.push_back(event.message);
    }
    return out;
  }
  const std::vector<diag::Event>& events() const { return events_; }

 private:
  diag::Sink previous_;
  std::vector<diag::Event> events_;
};

// Paths are empty and process_id and file_hash are unset. The default date lies far outside any
// recent week, so the entry never counts in items_this_week.
QuarantineEntry entry(std::string id, std::string item_type, std::string status,
                      std::string date = "2020-01-01T00:00:00Z") {
  QuarantineEntry e;
  e.id = std::move(id);
  e.name = e.id + ".bin";
  e.item_type = std::move(item_type);
  e.quarantine_date = std::move(date);
  e.source = "collecte-threats";
  e.threat_level = "high";
  e.detection_reason = "yara";
  e.detection_engine = "yara";
  e.status = std::move(status);
  return e;
}

// An index of `entries` with stale counts, as the services leave it.
std::string index_of(const std::vector<QuarantineEntry>& entries) {
  QuarantineInfo info;
  // A total of 99 with no pending entries is deliberately wrong; a correct recount must replace
  // it.
  info.total_items = 99;
  info.items = entries;
  // The dereference assumes serialization succeeds, which holds only while every field is valid
  // UTF-8.
  return *serialize_quarantine_info(info);
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // 07777 masks off the file type bits and keeps the permission, setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

// ---- The index on disk ----

constexpr std::string_view kWrittenForm = R"({
  "total_items": 1,
  "files_quarantined": 1,
  "processes_quarantined": 0,
  "items_this_week": 2,
  "items": [
    {
      "id": "q-1",
      "name": "facture \"mars\".pdf",
      "item_type": "file",
      "original_path": "/Users/alice/Téléchargements/facture.pdf",
      "quarantine_path": "/data/quarantine/q-1",
      "quarantine_date": "2026-12-12T10:00:00+01:00",
      "source": "collecte-threats",
      "threat_level": "critical",
      "detection_reason": "ligne1\nligne2\t\u0001/\\",
      "detection_engine": "yara",
      "process_id": null,
      "file_hash": null,
      "status": "quarantined"
    },
    {
      "id": "q-2",
      "name": "evil",
      "item_type": "process",
      "original_path": "",
      "quarantine_path": "",
      "quarantine_date": "2026-12-13T00:00:00Z",
      "source": "collecte-threats",
      "threat_level": "high",
      "detection_reason": "sigma",
      "detection_engine": "sigma",
      "process_id": 4294967295,
      "file_hash": "e3b0c442",
      "status": "released"
    }
  ]
})";

// Mirrors kWrittenForm. The counts are set by hand rather than derived from the entries, since the
// serializer writes counts as given.
QuarantineInfo written_form_info() {
  QuarantineInfo info;
  info.total_items = 1;
  info.files_quarantined = 1;
  info.items_this_week = 2;
  QuarantineEntry a = entry("q-1", "file", "quarantined", "2026-12-12T10:00:00+01:00");
  a.name = "facture \"mars\".pdf";
  a.original_path = "/Users/alice/Téléchargements/facture.pdf";
  a.quarantine_path = "/data/quarantine/q-1";
  a.threat_level = "critical";
  a.detection_reason = "ligne1\nligne2\t\x01/\\";
  QuarantineEntry b = entry("q-2", "process", "released", "2026-12-13T00:00:00Z");
  b.name = "evil";
  b.detection_reason = b.detection_engine = "sigma";
  // The largest unsigned 32-bit value, the highest process id read_u32 accepts.
  b.process_id = 4294967295u;
  b.file_hash = "e3b0c442";
  info.items = {a, b};
  return info;
}

TEST(QuarantineIndex, WrittenFormIsExact) {
  // The exact comparison pins down the key order, indentation and escaping.
  EXPECT_EQ(serialize_quarantine_info(written_form_info()), kWrittenForm);
  // An empty store still writes every count and "items": [], with no final line feed.
  EXPECT_EQ(serialize_quarantine_info(QuarantineInfo{}),
            "{\n  \"total_items\": 0,\n  \"files_quarantined\": 0,\n"
            "  \"processes_quarantined\": 0,\n  \"items_this_week\": 0,\n  \"items\": []\n}");
  // Parsing the written form gives back the same info, so the round trip loses nothing.
  EXPECT_EQ(parse_quarantine_info(kWrittenForm), written_form_info());
}

TEST(QuarantineIndex, TextThatIsNotUtf8CannotBeWritten) {
  QuarantineInfo info;
  // The 0xff byte is not valid UTF-8, so dump throws and the result is a failure.
  info.items = {entry("bad\xff", "file", "quarantined")};
  EXPECT_FALSE(serialize_quarantine_info(info));
}

TEST(QuarantineIndex, OptionalMembersMayBeAbsentAndUnknownOnesAreIgnored) {
  // Items come before the counts, and the unknown members include a repeated "note" and an integer
  // too large for 64 bits. These are accepted because only listed members are read or checked for
  // repeats.
  const auto info = parse_quarantine_info(R"({"items": [{"id": "a", "name": "n",
      "item_type": "file", "original_path": "/o", "quarantine_path": "/q",
      "quarantine_date": "d", "source": "s", "threat_level": "t", "detection_reason": "r",
      "detection_engine": "e", "status": "quarantined", "extra": {"x": [1, 2]},
      "note": 1, "note": 2, "x": 123456789012345678901234567890}],
      "total_items": 7, "files_quarantined": 6, "processes_quarantined": 5,
      "items_this_week": 4, "version": 2})");
  ASSERT_TRUE(info);
  // Counts are taken as the file states them.
  EXPECT_EQ(info->total_items, 7u);
  EXPECT_EQ(info->items_this_week, 4u);
  ASSERT_EQ(info->items.size(), 1u);
  EXPECT_EQ(info->items[0].process_id, std::nullopt);
  EXPECT_EQ(info->items[0].file_hash, std::nullopt);
  // Absent optional members are written back as null.
  EXPECT_THAT(*serialize_quarantine_info(*info),
              ::testing::HasSubstr("\"process_id\": null,\n      \"file_hash\": null,"));
}

// Documents that the reader refuses; each one must leave the store empty.
std::vector<std::string> invalid_indexes() {
  // Holds every required entry member except status, so each case below chooses whether and how
  // status appears.
  const std::string entry_members =
      R"("id": "a", "name": "n", "item_type": "file", "original_path": "/o",
         "quarantine_path": "/q", "quarantine_date": "d", "source": "s", "threat_level": "t",
         "detection_reason": "r", "detection_engine": "e")";
  const std::string counts =
      R"("total_items": 1, "files_quarantined": 1, "processes_quarantined": 0)";
  // Builds a complete index whose single entry ends with `extra`.
  auto with_entry = [&](const std::string& extra) {
    return "{" + counts + R"(, "items_this_week": 0, "items": [{)" + entry_members + extra + "}]}";
  };
  // The cases are: empty or truncated text; a missing count or status; a process_id that is
  // negative, too large, a float or a string; a non-string hash; a null or repeated status; a
  // repeated id; a NUL and lone surrogate; a count too large or written as an exponent; items as
  // an object or holding a number; trailing text; a top-level array; and very deep or unterminated
  // nesting.
  return {
      "",
      "{",
      R"({"total_items": 0, "files_quarantined": 0, "processes_quarantined": 0, "items": []})",
      with_entry(""),  // no status
      with_entry(R"(, "status": "q", "process_id": -1)"),
      with_entry(R"(, "status": "q", "process_id": 4294967296)"),
      with_entry(R"(, "status": "q", "process_id": 12.0)"),
      with_entry(R"(, "status": "q", "process_id": "12")"),
      with_entry(R"(, "status": "q", "file_hash": 5)"),
      with_entry(R"(, "status": null)"),
      with_entry(R"(, "status": "q", "status": "released")"),
      with_entry(R"(, "status": "q", "id": "b")"),
      with_entry(R"(, "status": "q\u0000\uD800")"),  // a lone surrogate
      "{" + counts + R"(, "items_this_week": 4294967296, "items": []})",
      "{" + counts + R"(, "items_this_week": 1e2, "items": []})",
      "{" + counts + R"(, "items_this_week": 0, "items": {}})",
      "{" + counts + R"(, "items_this_week": 0, "items": [1]})",
      "{" + counts + R"(, "items_this_week": 0, "items": []} {})",
      "[]",
      std::string(100000, '[') + std::string(100000, ']'),
      "{" + counts + R"(, "items_this_week": 0, "items": [)" + std::string(5000, '{'),
  };
}

TEST(QuarantineIndex, RefusesEveryMalformedDocument) {
  for (const std::string& text : invalid_indexes()) {
    EXPECT_FALSE(parse_quarantine_info(text)) << text.substr(0, 200);
  }
}

// ---- Opening ----

TEST(QuarantineStoreOpen, WithoutIndexStartsEmptyAndProtectsTheDirectory) {
  // The parents "a" and "data" do not exist yet; the constructor creates the whole chain.
  TempDir dir;
  const fs::path data = dir.path() / "a" / "data";
  EventLog log;
  QuarantineStore store(data);
  EXPECT_EQ(store.get_info(), QuarantineInfo{});
  // A missing index is not an error.
  EXPECT_FALSE(store.index_error().has_value());
  EXPECT_TRUE(fs::is_directory(data / "quarantine"));
  EXPECT_EQ(mode_of(data / "quarantine"), 0700u);
  // Opening never writes an index; only persist does.
  EXPECT_FALSE(fs::exists(data / "quarantine.json"));
  EXPECT_THAT(log.messages(), ::testing::IsEmpty());

  // An existing directory that others could read is closed again.
  fs::permissions(data / "quarantine", fs::perms::all);
  // Opening again resets the mode from 0777 back to 0700.
  QuarantineStore again(data);
  EXPECT_EQ(mode_of(data / "quarantine"), 0700u);
}

TEST(QuarantineStoreOpen, InvalidIndexIsTakenAsEmptyAndLeftUntouched) {
  TempDir dir;
  // Every refused document must leave the store empty, with index_error set, no event emitted and
  // the file byte-for-byte unchanged.
  for (const std::string& text : invalid_indexes()) {
    write_file(dir.path() / "quarantine.json", text);
    // A fresh log for each document, so an event from one case cannot leak into the next.
    EventLog log;
    QuarantineStore store(dir.path());
    EXPECT_EQ(store.get_info(), QuarantineInfo{}) << text.substr(0, 200);
    EXPECT_TRUE(store.index_error().has_value()) << text.substr(0, 200);
    EXPECT_THAT(log.messages(), ::testing::IsEmpty());
    EXPECT_EQ(read_file_or_die(dir.path() / "quarantine.json"), text);
  }
}

TEST(QuarantineStoreOpen, UnreadableIndexIsLoggedAndTakenAsEmpty) {
  TempDir dir;
  const fs::path index = dir.path() / "quarantine.json";
  // The 0xff byte makes read_file_utf8 fail before any parsing, so this takes the logged
  // read-failure path, not the silent parse path.
  const std::string not_utf8 = "{\"items\": [], \"x\": \"\xff\"}";
  write_file(index, not_utf8);
  {
    EventLog log;
    const QuarantineStore store(dir.path());
    EXPECT_EQ(store.get_info(), QuarantineInfo{});
    ASSERT_TRUE(store.index_error().has_value());
    EXPECT_EQ(store.index_error()->message(), "stream did not contain valid UTF-8");
    EXPECT_THAT(log.messages(),
                ::testing::ElementsAre("Failed to read quarantine.json, starting fresh"));
    EXPECT_EQ(read_file_or_die(index), not_utf8);
  }
  fs::remove(index);
  // A directory at the index path passes the exists check but cannot be read, so the failure is
  // logged.
  fs::create_directory(index);
  EventLog log;
  EXPECT_EQ(QuarantineStore(dir.path()).get_info(), QuarantineInfo{});
  EXPECT_THAT(log.messages(),
              ::testing::ElementsAre("Failed to read quarantine.json, starting fresh"));
}

TEST(QuarantineStoreOpen, DirectoryThatCannotBeCreatedIsLogged) {
  TempDir dir;
  // A regular file named quarantine blocks create_directories; the constructor logs this and still
  // loads the index.
  write_file(dir.path() / "quarantine", "a file in the way");
  write_file(dir.path() / "quarantine.json", kWrittenForm);
  EventLog log;
  QuarantineStore store(dir.path());
  EXPECT_THAT(log.messages(), ::testing::ElementsAre("Failed to create quarantine directory"));
  EXPECT_EQ(store.get_info(), written_form_info());
}

// ---- Counts ----

TEST(QuarantineCounts, CountsPendingKindsAndTheLastSevenDays) {
  // now is 2026-12-13T12:00:00.000000500Z, so the week starts at 2026-12-06T12:00:00.000000500Z.
  const rfc3339::Instant now{sys_days(2026y / 12 / 13) + 12h, 500};
  struct Case {
    const char* what;
    std::vector<QuarantineEntry> items;
    uint32_t total, files, processes, week;
  };
  // In the second case, entries 3, 4 ("Released") and 5 (empty status) are pending: total 3, files
  // 2, processes 1. Only entry 1 is within the week. In the fifth case, 11:00:01-01:00 is
  // 12:00:01Z, after the bound; 12:59:59+01:00 is 11:59:59Z and 00:00+14:00 on the 7th is 10:00Z
  // on the 6th, both before it.
  const Case cases[] = {
      {"nothing", {}, 0, 0, 0, 0},
      {"released ones count only in the week",
       {entry("1", "file", "released", "2026-12-12T12:00:00Z"), entry("2", "process", "released"),
        entry("3", "file", "quarantined"), entry("4", "file", "Released"),
        entry("5", "process", "")},
       3,
       2,
       1,
       1},
      {"other kinds count only in the total",
       {entry("1", "File", "quarantined"), entry("2", "registry", "quarantined"),
        entry("3", "", "quarantined")},
       3,
       0,
       0,
       0},
      {"exactly seven days ago counts, a nanosecond earlier does not",
       {entry("1", "file", "released", "2026-12-06T12:00:00.0000005Z"),
        entry("2", "file", "released", "2026-12-06T12:00:00.000000499Z"),
        entry("3", "file", "released", "2026-12-06T13:00:00.0000005+01:00")},
       0,
       0,
       0,
       2},
      {"offsets move the instant",
       {entry("1", "file", "released", "2026-12-06T11:00:01-01:00"),
        entry("2", "file", "released", "2026-12-06T12:59:59+01:00"),
        entry("3", "file", "released", "2026-12-07T00:00:00+14:00")},
       0,
       0,
       0,
       1},
      {"future dates are within the week; unparsable ones never are",
       {entry("1", "file", "released", "2030-01-01T00:00:00Z"),
        entry("2", "file", "released", "2026-12-13"), entry("3", "file", "released", ""),
        entry("4", "file", "released", "2026-12-13T12:00:00"),
        entry("5", "file", "released", "yesterday")},
       0,
       0,
       0,
       1},
  };
  for (const Case& c : cases) {
    QuarantineInfo info;
    // Counts are preset to 77 to show they are overwritten, not added to.
    info.total_items = info.files_quarantined = info.items_this_week = 77;
    info.items = c.items;
    recalculate_counts(info, now);
    EXPECT_EQ(info.total_items, c.total) << c.what;
    EXPECT_EQ(info.files_quarantined, c.files) << c.what;
    EXPECT_EQ(info.processes_quarantined, c.processes) << c.what;
    EXPECT_EQ(info.items_this_week, c.week) << c.what;
  }
}

TEST(QuarantineCounts, PublicEntryUsesTheClock) {
  QuarantineInfo info;
  // Flooring to seconds keeps the formatted time to whole seconds, in a form rfc3339::parse
  // accepts.
  const auto yesterday = floor<seconds>(system_clock::now()) - days(1);
  info.items = {entry("1", "file", "released", fmt::format("{:%FT%TZ}", yesterday)),
                entry("2", "file", "released", "2000-01-01T00:00:00Z")};
  recalculate_counts(info);
  EXPECT_EQ(info.items_this_week, 1u);
}

// ---- Moving ----

// A directory on another file system than `near`, when the machine has one (/dev/shm).
std::optional<fs::path> other_file_system(const fs::path& near) {
  struct stat a, b;
  // An equal st_dev means the same file system, where a rename would succeed and the copy path
  // would go untested.
  if (::stat("/dev/shm", &b) != 0 || ::stat(near.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    return std::nullopt;
  }
  // mkdtemp replaces the XXXXXX in `pattern` itself, which is then returned as the path.
  char pattern[] = "/dev/shm/zentrik-quarantine-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

TEST(QuarantineMove, RenamesAndReplacesAnExistingFile) {
  TempDir dir;
  write_file(dir.path() / "q", "quarantined");
  write_file(dir.path() / "o", "newer file at the place");
  EventLog log;
  // On one file system the rename replaces the existing destination.
  EXPECT_TRUE(move_file(dir.path() / "q", dir.path() / "o"));
  EXPECT_FALSE(fs::exists(dir.path() / "q"));
  EXPECT_EQ(read_file_or_die(dir.path() / "o"), "quarantined");
  EXPECT_THAT(log.messages(), ::testing::IsEmpty());
}

TEST(QuarantineMove, MissingSourceFailsSilently) {
  TempDir dir;
  EventLog log;
  EXPECT_FALSE(move_file(dir.path() / "gone", dir.path() / "o"));
  // A path of length 3 with an embedded NUL is refused before any system call, and without an
  // event.
  EXPECT_FALSE(move_file(std::string("a\0b", 3), dir.path() / "o"));
  EXPECT_FALSE(fs::exists(dir.path() / "o"));
  EXPECT_THAT(log.messages(), ::testing::IsEmpty());
}

TEST(QuarantineMove, FailureLeavesTheSourceAndNothingElse) {
  TempDir dir;
  write_file(dir.path() / "q", "quarantined");
  write_file(dir.path() / "file", "x");
  // The destinations are a missing parent, a regular file used as a parent, a name with a NUL and
  // an existing directory. Each makes both the rename and the copy fail and emits exactly one
  // warning.
  for (const fs::path& dst :
       {dir.path() / "missing-dir" / "o", dir.path() / "file" / "o",
        fs::path(dir.path().native() + std::string("/o\0x", 4)), dir.path()}) {
    EventLog log;
    EXPECT_FALSE(move_file(dir.path() / "q", dst)) << dst;
    ASSERT_EQ(log.events().size(), 1u) << dst;
    const diag::Event& event = log.events()[0];
    EXPECT_EQ(event.level, diag::Level::kWarn);
    EXPECT_EQ(event.message, "Failed to move file to quarantine");
    ASSERT_EQ(event.fields.size(), 3u);
    EXPECT_EQ(event.fields[0].name, "error");
    EXPECT_EQ(event.fields[1].name, "src");
    EXPECT_EQ(event.fields[1].value, (dir.path() / "q").string());
    EXPECT_EQ(event.fields[2].name, "dest");
  }
  // The source survives every failure, and no temporary file is left behind.
  EXPECT_EQ(read_file_or_die(dir.path() / "q"), "quarantined");
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir.path())) {
    names.push_back(item.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("q", "file"));
}

TEST(QuarantineMove, AcrossFileSystemsCopiesWithPermissionsAndDeletes) {
  TempDir dir;
  const auto shm = other_file_system(dir.path());
  if (!shm) GTEST_SKIP() << "no second file system";
  for (const auto& [from, to] :
       {std::pair{dir.path() / "q", *shm / "o"}, std::pair{*shm / "q", dir.path() / "o"}}) {
    write_file(from, std::string(200000, 'z'));
    fs::permissions(from, fs::perms(0640), fs::perm_options::replace);
    // Only root can change ownership, so the uid and gid checks that the copy carries the owner
    // run only then.
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(from.c_str(), 1234, 5678), 0);
    }
    write_file(to, "replaced");
    EventLog log;
    EXPECT_TRUE(move_file(from, to));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_file_or_die(to), std::string(200000, 'z'));
    EXPECT_EQ(mode_of(to), 0640u);
    struct stat st;
    ASSERT_EQ(::stat(to.c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 1234u);
      EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_THAT(log.messages(), ::testing::IsEmpty());
  }
  // No temporary file is left beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(*shm), fs::directory_iterator()), 1);
  fs::remove_all(*shm);
}

// Across file systems the copy replaces the symlink at the destination instead of opening through
// it, so the file it pointed to is left unchanged.
TEST(QuarantineMove, ReplacesALinkAtTheDestinationRatherThanWritingThroughIt) {
  TempDir dir;
  const auto shm = other_file_system(dir.path());
  if (!shm) GTEST_SKIP() << "no second file system";
  write_file(dir.path() / "victim", "must stay");
  write_file(*shm / "q", "restored");
  fs::create_symlink(dir.path() / "victim", dir.path() / "o");
  EXPECT_TRUE(move_file(*shm / "q", dir.path() / "o"));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "o"));
  EXPECT_EQ(read_file_or_die(dir.path() / "o"), "restored");
  EXPECT_EQ(read_file_or_die(dir.path() / "victim"), "must stay");
  fs::remove_all(*shm);
}

// ---- Releasing ----

// A data directory with an index of the given entries, their quarantined files in it.
class QuarantineRelease : public ::testing::Test {
 protected:
  fs::path data() const { return dir_.path() / "data"; }
  fs::path home() const { return dir_.path() / "home"; }

  // A pending file entry quarantined from `original`; its file is written unless `content` is
  // empty.
  QuarantineEntry quarantined(const std::string& id, const fs::path& original,
                              const std::string& content) {
    QuarantineEntry e = entry(id, "file", "quarantined");
    e.original_path = original.string();
    e.quarantine_path = (data() / "quarantine" / id).string();
    // An empty `content` leaves the quarantined file missing, which is the "gone" case.
    if (!content.empty()) write_file(e.quarantine_path, content);
    return e;
  }
  void write_index(const std::vector<QuarantineEntry>& entries) {
    write_file(data() / "quarantine.json", index_of(entries));
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    // Reads through a fresh store, so the statuses come from the index on disk, not from memory.
    for (const auto& e : QuarantineStore(data()).get_info().items) out.push_back(e.status);
    return out;
  }

  TempDir dir_;
};

TEST_F(QuarantineRelease, GivesBackWhatItCanAndKeepsWhatFailed) {
  write_file(home() / "existing.txt", "the newer copy");
  write_file(home() / "not-a-dir", "plain file");
  // The process entry has an empty quarantine path. stat("") fails with ENOENT, so the entry is
  // marked released without a restore.
  QuarantineEntry process = entry("p", "process", "quarantined");
  process.process_id = 42;
  QuarantineEntry old = quarantined("old", home() / "old.txt", "");
  old.status = "released";
  write_index({
      quarantined("a", home() / "deep" / "er" / "a.txt", "A"),    // directories recreated
      quarantined("b", home() / "existing.txt", "B"),             // replaces the file there
      quarantined("gone", home() / "gone.txt", ""),               // quarantined file missing
      quarantined("stuck", home() / "not-a-dir" / "c.txt", "C"),  // cannot be put back
      process,
      old,
  });
  EventLog log;
  QuarantineStore store(data());
  const ReleaseResult result = store.release_all();

  // Only "a" and "b" count as restored; "gone" and the process entry are released without a
  // restore.
  EXPECT_EQ(result.restored, 2u);
  ASSERT_EQ(result.failed.size(), 1u);
  EXPECT_EQ(result.failed[0].id, "stuck");
  EXPECT_EQ(result.failed[0].quarantine_path, (data() / "quarantine" / "stuck").string());
  EXPECT_EQ(result.failed[0].original_path, (home() / "not-a-dir" / "c.txt").string());

  EXPECT_EQ(read_file_or_die(home() / "deep" / "er" / "a.txt"), "A");
  EXPECT_EQ(read_file_or_die(home() / "existing.txt"), "B");
  EXPECT_EQ(read_file_or_die(data() / "quarantine" / "stuck"), "C");
  EXPECT_FALSE(fs::exists(data() / "quarantine" / "a"));
  EXPECT_FALSE(fs::exists(home() / "gone.txt"));

  const QuarantineInfo info = store.get_info();
  // "stuck" is the only pending entry. The week count is 0 because every date is the old default.
  EXPECT_EQ(info.total_items, 1u);
  EXPECT_EQ(info.files_quarantined, 1u);
  EXPECT_EQ(info.processes_quarantined, 0u);
  EXPECT_EQ(info.items_this_week, 0u);
  // The index on disk is the one in memory.
  EXPECT_EQ(QuarantineStore(data()).get_info(), info);
  // The statuses follow the index order: a, b, gone, stuck, process, old.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"released", "released", "released", "quarantined",
                                                  "released", "released"}));
  // "stuck" produces two events: the move warning from warn_move_failed, then the restore failure.
  EXPECT_THAT(log.messages(), ::testing::ElementsAre("Item restored to original location",
                                                     "Item restored to original location",
                                                     "Failed to move file to quarantine",
                                                     "Failed to restore item to original location",
                                                     "All quarantined items released"));
  EXPECT_EQ(log.events().back().fields[0].name, "restored");
  EXPECT_EQ(log.events().back().fields[0].value, "2");

  // A second run retries only what failed; once the way is clear it goes back too.
  fs::remove(home() / "not-a-dir");
  // The new store reads the persisted index, in which only "stuck" is still pending.
  QuarantineStore second(data());
  const ReleaseResult retried = second.release_all();
  EXPECT_EQ(retried.restored, 1u);
  EXPECT_TRUE(retried.failed.empty());
  EXPECT_EQ(read_file_or_die(home() / "not-a-dir" / "c.txt"), "C");
  // The second run leaves "b"'s restored file alone, because its entry is already released.
  EXPECT_EQ(read_file_or_die(home() / "existing.txt"), "B");
  EXPECT_EQ(QuarantineStore(data()).get_info().total_items, 0u);
}

TEST_F(QuarantineRelease, QuarantinedFileThatCannotBeExaminedStaysPending) {
  // With no content written, the path becomes one of two symlinks pointing at each other. stat
  // fails with ELOOP rather than ENOENT, so the entry is kept.
  QuarantineEntry looped = quarantined("loop", home() / "l.txt", "");
  fs::create_directories(data() / "quarantine");
  fs::create_symlink(data() / "quarantine" / "loop2", data() / "quarantine" / "loop");
  fs::create_symlink(data() / "quarantine" / "loop", data() / "quarantine" / "loop2");
  write_index({looped});
  QuarantineStore store(data());
  const ReleaseResult result = store.release_all();
  EXPECT_EQ(result.restored, 0u);
  ASSERT_EQ(result.failed.size(), 1u);
  // The entry is listed as failed and persisted as still quarantined.
  EXPECT_EQ(statuses(), std::vector<std::string>{"quarantined"});
}

TEST_F(QuarantineRelease, AcrossFileSystems) {
  const auto shm = other_file_system(dir_.path());
  if (!shm) GTEST_SKIP() << "no second file system";
  // The original path lies on the other file system, so the restore must copy rather than rename.
  write_index({quarantined("a", *shm / "sub" / "a.txt", "A")});
  QuarantineStore store(data());
  EXPECT_EQ(store.release_all().restored, 1u);
  EXPECT_EQ(read_file_or_die(*shm / "sub" / "a.txt"), "A");
  EXPECT_FALSE(fs::exists(data() / "quarantine" / "a"));
  fs::remove_all(*shm);
}

TEST_F(QuarantineRelease, FailedWriteIsLoggedAndLeavesTheOldIndex) {
  write_index({quarantined("a", home() / "a.txt", "A")});
  const std::string before = read_file_or_die(data() / "quarantine.json");
  EventLog log;
  // The writer always fails. Files are still restored, but the index on disk keeps its old bytes.
  QuarantineStore store(data(), [](const fs::path&, std::string_view) -> Status {
    return fail("No space left on device (os error 28)");
  });
  EXPECT_EQ(store.release_all().restored, 1u);
  EXPECT_THAT(log.messages(), ::testing::Contains("Failed to write quarantine.json"));
  EXPECT_EQ(read_file_or_die(data() / "quarantine.json"), before);
}

// The process is killed (SIGXFSZ, by a file-size limit that the writer runs into) in the middle
// of replacing the index: whatever point it reached, the index on disk is the old one or the new
// one, and it loads.
TEST_F(QuarantineRelease, KillDuringPersistLeavesALoadableIndex) {
  std::vector<QuarantineEntry> entries;
  // Twenty entries make the index large enough for the partial limits to cut it midway.
  for (int i = 0; i < 20; ++i) {
    entries.push_back(quarantined("e" + std::to_string(i), home() / std::to_string(i), "x"));
  }
  write_index(entries);
  const std::string old_index = read_file_or_die(data() / "quarantine.json");
  // A probe run produces the exact bytes of the new index, for comparison with what each child
  // leaves.
  QuarantineStore probe(data());
  probe.release_all();
  const std::string new_index = read_file_or_die(data() / "quarantine.json");
  ASSERT_NE(old_index, new_index);

  // The limits are zero, one byte, half, one short of the full size, and the exact size. Only the
  // last lets the write finish.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{new_index.size() / 2},
                             rlim_t{new_index.size() - 1}, rlim_t{new_index.size()}}) {
    // Each round starts afresh, because the probe and earlier children moved the files and rewrote
    // the index.
    fs::remove_all(data());
    fs::remove_all(home());
    write_index(entries);
    for (const auto& e : entries) write_file(e.quarantine_path, "x");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      // A zero core limit stops the killed child from leaving a core file.
      const struct rlimit no_core { 0, 0 };
      ::setrlimit(RLIMIT_CORE, &no_core);
      QuarantineStore store(data(), [limit](const fs::path& path, std::string_view content) {
        // The limit is set inside the writer, so only the index write runs under it.
        const struct rlimit size { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &size);
        return write_file_atomic(path, content);
      });
      // _exit skips atexit handlers and static destructors, so the child does not run the parent's
      // teardown.
      store.release_all();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string on_disk = read_file_or_die(data() / "quarantine.json");
    // Below the full size the child dies of SIGXFSZ, and the old index stays on disk and still
    // loads all twenty entries.
    if (limit < new_index.size()) {
      ASSERT_TRUE(WIFSIGNALED(status)) << limit;
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
      EXPECT_EQ(on_disk, old_index) << limit;
      EXPECT_EQ(QuarantineStore(data()).get_info().items.size(), entries.size());
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      // At the exact size the write fits, the child exits normally, and the new index is in place.
      EXPECT_EQ(on_disk, new_index);
    }
  }
}

}  // namespace
}  // namespace zentrik
