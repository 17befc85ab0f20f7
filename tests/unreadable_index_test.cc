// `--restore-quarantine` on an index that exists but cannot be read: a failure that changes
// nothing, never an empty quarantine (the uninstaller would then remove the files with the data
// directory). Members the index does not list are skipped whatever they hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UnreadableIndex : public ::testing::Test {
 protected:
  fs::path data() const { return inst_.dir() / "data"; }
  // The stored copy and its restore target; the index's quarantine_path and original_path name
  // these two.
  fs::path stored() const { return data() / "quarantine" / "a.qtn"; }
  fs::path original() const { return inst_.dir() / "home" / "a.txt"; }

  // One pending entry whose text is `entry_extra` spliced into it, in an index whose top level
  // holds `top_extra` too.
  std::string index_text(const std::string& entry_extra, const std::string& top_extra = "") const {
    const json entry{{"id", "a"},
                     {"name", "a.txt"},
                     {"item_type", "file"},
                     {"original_path", original().string()},
                     {"quarantine_path", stored().string()},
                     {"quarantine_date", "2025-03-01T08:15:00Z"},
                     {"source", "collecte-threats"},
                     {"threat_level", "high"},
                     {"detection_reason", "r"},
                     {"detection_engine", "yara"},
                     {"status", "quarantined"}};
    std::string entry_text = entry.dump();
    // dump() ends with the entry's closing brace, so `entry_extra` lands inside the entry and must
    // open with a comma. `top_extra` precedes items_this_week and must end with one.
    entry_text.insert(entry_text.size() - 1, entry_extra);
    return "{\"total_items\":1,\"files_quarantined\":1,\"processes_quarantined\":0," + top_extra +
           "\"items_this_week\":0,\"items\":[" + entry_text + "]}";
  }

  RunResult run() const { return inst_.run({"--restore-quarantine"}, Opts().env({"NO_COLOR=1"})); }

  Installation inst_;
};

TEST_F(UnreadableIndex, FailsNamingTheFileAndChangesNothing) {
  const std::string index = (data() / "quarantine.json").string();
  // Each case pairs a bad index with the start of the report's cause: a syntax error, a repeated
  // listed key in the entry or at the top, missing required keys, a count given as a string, or
  // bytes that are not UTF-8.
  const struct {
    const char* what;
    std::string text;
    std::string cause;
  } cases[] = {
      {"syntax error", index_text(","), "    expected object key at line 1 column "},
      {"listed key twice", index_text(",\"status\":\"quarantined\""),
       "    duplicate key at line 1"},
      {"required key missing", "{\"items\":[],\"total_items\":0}", "    invalid quarantine index"},
      {"listed key twice at the top", index_text("", "\"items_this_week\":1,"),
       "    duplicate key at line 1"},
      {"count of the wrong type",
       "{\"total_items\":\"1\",\"files_quarantined\":1,\"processes_quarantined\":0,"
       "\"items_this_week\":0,\"items\":[]}",
       "    invalid quarantine index"},
      {"not UTF-8", index_text(",\"x\":\"\xff\""), "    stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the stored copy and the index are rewritten for each case, so each run starts from the
    // same pending entry.
    write_file(stored(), "the user's file");
    inst_.write("data/quarantine.json", c.text);
    const auto result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith("Error: Impossible de lire " + index +
                                                  "\n\nCaused by:\n" + c.cause));
    // A failed read must leave the index byte for byte, keep the stored copy, and create nothing
    // at the original path.
    EXPECT_EQ(inst_.read("data/quarantine.json"), c.text);
    EXPECT_EQ(read_file_or_die(stored()), "the user's file");
    EXPECT_FALSE(fs::exists(original()));
  }
}

TEST_F(UnreadableIndex, DirectoryInPlaceOfTheIndex) {
  write_file(stored(), "kept");
  // A directory where the index should be makes the read fail with EISDIR, and it must still exist
  // afterwards.
  fs::create_directories(data() / "quarantine.json");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Impossible de lire " + (data() / "quarantine.json").string() +
                            "\n\nCaused by:\n    Is a directory (os error 21)\n");
  EXPECT_TRUE(fs::is_directory(data() / "quarantine.json"));
  EXPECT_EQ(read_file_or_die(stored()), "kept");
}

// What the index does not list is skipped, whatever it holds: the entry is released.
TEST_F(UnreadableIndex, UnlistedMembersNeverCostTheIndex) {
  // Duplicate names, numbers beyond fixed-width types, and nested repeated keys, all in members
  // that the index does not list.
  const std::string extras[] = {
      ",\"note\":1,\"note\":2",
      ",\"x\":123456789012345678901234567890",
      ",\"x\":-1e999999",
      ",\"x\":{\"a\":[1,{\"b\":2,\"b\":3}],\"a\":\"\\\"1e999\\\"\"}",
  };
  for (const std::string& extra : extras) {
    SCOPED_TRACE(extra);
    write_file(stored(), "back");
    // Removed so that each run restores into an empty place and the read below sees only this
    // run's copy.
    fs::remove(original());
    // The top level also repeats an unlisted key holding an out-of-range number, and that must not
    // fail the read either.
    inst_.write("data/quarantine.json", index_text(extra, "\"zzz\":[1e400],\"zzz\":null,"));
    const auto result = run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              ">>> Restauration de 1 fichier(s) en quarantaine...\n"
              "[OK] 1 fichier(s) restaure(s) a leur emplacement d'origine.\n");
    EXPECT_EQ(read_file_or_die(original()), "back");
    // The entry is written back as released, which needs the index to have been parsed and saved.
    EXPECT_EQ(json::parse(inst_.read("data/quarantine.json"))["items"][0]["status"], "released");
  }
}

}  // namespace
}  // namespace zentrik::testing
