// `--restore-quarantine` on an installation whose data directory holds a quarantine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "blackbox.h"
#include "quarantine_index.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets a fresh installation with its quarantine under data and original files under
// home.
class RestoreQuarantine : public ::testing::Test {
 protected:
  fs::path data() const { return inst_.dir() / "data"; }
  fs::path home() const { return inst_.dir() / "home"; }

  // A pending file entry from `original`, its quarantined file holding `content` (none if empty).
  json quarantined(const std::string& id, const fs::path& original, const std::string& content) {
    const fs::path stored = data() / "quarantine" / (id + ".qtn");
    // An empty content means the entry points at a stored file that does not exist.
    if (!content.empty()) write_file(stored, content);
    return quarantined_file(id, original, stored);
  }
  void write_index(const json& items) {
    inst_.write("data/quarantine.json", quarantine_index(items));
  }
  json index() const { return json::parse(inst_.read("data/quarantine.json")); }
  RunResult run(const std::string& color = "NO_COLOR=1") const {
    return inst_.run({"--restore-quarantine"}, Opts().env({color}));
  }

  Installation inst_;
};

TEST_F(RestoreQuarantine, NothingPendingWritesNothing) {
  const auto none = run();
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "[OK] Aucun fichier en quarantaine.\n");
  EXPECT_EQ(none.err, "");
  // With no index at all, none is created, but the quarantine directory is made with mode 0700.
  EXPECT_FALSE(fs::exists(data() / "quarantine.json"));
  struct stat st;
  ASSERT_EQ(::stat((data() / "quarantine").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  json released = quarantined("r", home() / "r.txt", "R");
  released["status"] = "released";
  // An index with no items and one holding only a released entry both count as nothing pending,
  // and each must stay byte for byte as written.
  for (const std::string& text :
       {std::string("{\"total_items\": 0, \"files_quarantined\": 0, \"processes_quarantined\": 0, "
                    "\"items_this_week\": 0, \"items\": []}"),
        json{{"total_items", 0},
             {"files_quarantined", 0},
             {"processes_quarantined", 0},
             {"items_this_week", 0},
             {"items", json::array({released})}}
            .dump()}) {
    inst_.write("data/quarantine.json", text);
    const auto styled = run("CLICOLOR_FORCE=1");
    EXPECT_EQ(styled.status, 0);
    EXPECT_EQ(styled.out, "\x1b[1;32m[OK]\x1b[0m Aucun fichier en quarantaine.\n");
    EXPECT_EQ(inst_.read("data/quarantine.json"), text);
  }
  // A released entry is never given back.
  EXPECT_FALSE(fs::exists(home() / "r.txt"));
}

TEST_F(RestoreQuarantine, GivesBackEveryFileAndRunsOnlyOnce) {
  inst_.write("home/Documents/rapport.docx", "the file that came back later");
  // Entry a needs missing parent directories, b overwrites a file already at its original path,
  // and c has no stored file: three are announced, two restored, and the run still succeeds.
  write_index(json::array({
      quarantined("a", home() / "Downloads" / "new" / "facture.pdf", "PDF"),
      quarantined("b", home() / "Documents" / "rapport.docx", "DOCX"),
      quarantined("c", home() / "gone.txt", ""),
  }));
  const auto first = run("CLICOLOR_FORCE=1");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "\x1b[1;36m>>>\x1b[0m Restauration de 3 fichier(s) en quarantaine...\n"
            "\x1b[1;32m[OK]\x1b[0m 2 fichier(s) restaure(s) a leur emplacement d'origine.\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(inst_.read("home/Downloads/new/facture.pdf"), "PDF");
  EXPECT_EQ(inst_.read("home/Documents/rapport.docx"), "DOCX");
  // A restored file no longer stays in the quarantine directory.
  EXPECT_FALSE(fs::exists(data() / "quarantine" / "a.qtn"));

  const json after = index();
  // Counters drop to zero and every entry, c included, is marked released, so nothing is retried.
  EXPECT_EQ(after["total_items"], 0);
  EXPECT_EQ(after["files_quarantined"], 0);
  EXPECT_EQ(after["processes_quarantined"], 0);
  ASSERT_EQ(after["items"].size(), 3u);
  for (const json& item : after["items"]) EXPECT_EQ(item["status"], "released");

  const auto second = run();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "[OK] Aucun fichier en quarantaine.\n");
}

TEST_F(RestoreQuarantine, FileThatCannotGoBackIsReportedAndKept) {
  // home/blocked is a plain file, so nothing can be created under it and entry s fails while a
  // succeeds.
  inst_.write("home/blocked", "a file where a directory should be");
  const std::string stuck = (data() / "quarantine" / "s.qtn").string();
  const std::string target = (home() / "blocked" / "s.txt").string();
  write_index(json::array({quarantined("s", target, "S"), quarantined("a", home() / "a", "A")}));

  const auto plain = run();
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out,
            ">>> Restauration de 2 fichier(s) en quarantaine...\n"
            "[OK] 1 fichier(s) restaure(s) a leur emplacement d'origine.\n");
  // The failed move is reported on stderr, followed by a summary error that makes the exit status
  // 1.
  EXPECT_EQ(plain.err, "[ERREUR] Echec de restauration: " + stuck + " -> " + target +
                           "\nError: 1 fichier(s) n'ont pas pu etre restaure(s)\n");
  EXPECT_EQ(read_file_or_die(stuck), "S");
  // Only the failed entry stays pending and counted; its stored file is kept.
  EXPECT_EQ(index()["total_items"], 1);
  EXPECT_EQ(index()["items"][0]["status"], "quarantined");
  EXPECT_EQ(index()["items"][1]["status"], "released");

  // The next run retries it, and reports it again while the way is blocked.
  const auto styled = run("CLICOLOR_FORCE=1");
  EXPECT_EQ(styled.status, 1);
  EXPECT_THAT(styled.out, ::testing::HasSubstr("Restauration de 1 fichier(s)"));
  EXPECT_EQ(styled.err, "\x1b[1;31m[ERREUR]\x1b[0m Echec de restauration: " + stuck + " -> " +
                            target + "\nError: 1 fichier(s) n'ont pas pu etre restaure(s)\n");

  // Once the file in the way is gone, the retry puts the stored content at the target.
  fs::remove(home() / "blocked");
  const auto cleared = run();
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(cleared.out,
            ">>> Restauration de 1 fichier(s) en quarantaine...\n"
            "[OK] 1 fichier(s) restaure(s) a leur emplacement d'origine.\n");
  EXPECT_EQ(read_file_or_die(target), "S");
}

TEST_F(RestoreQuarantine, DataDirectoryComesFromTheConfiguration) {
  // A relative data_dir is resolved against the installation, not the working directory.
  inst_.write("config.toml", "[agent]\ndata_dir = \"var/agent\"\n");
  TempDir elsewhere;
  const fs::path stored = inst_.dir() / "var/agent/quarantine/x.qtn";
  write_file(stored, "X");
  inst_.write("var/agent/quarantine.json",
              json{{"total_items", 1},
                   {"files_quarantined", 1},
                   {"processes_quarantined", 0},
                   {"items_this_week", 0},
                   {"items", json::array({json{{"id", "x"},
                                               {"name", "x"},
                                               {"item_type", "file"},
                                               // A relative original path is taken from the
                                               // working directory.
                                               {"original_path", "back/x.txt"},
                                               {"quarantine_path", stored.string()},
                                               {"quarantine_date", "2025-03-01T08:15:00Z"},
                                               {"source", "s"},
                                               {"threat_level", "low"},
                                               {"detection_reason", "r"},
                                               {"detection_engine", "e"},
                                               {"status", "quarantined"}}})}}
                  .dump());
  const auto result =
      inst_.run({"--restore-quarantine"}, Opts().env({"NO_COLOR=1"}).cwd(elsewhere.path()));
  EXPECT_EQ(result.status, 0) << result.err;
  // The original path, also relative, is resolved against the working directory instead.
  EXPECT_EQ(read_file_or_die(elsewhere.path() / "back" / "x.txt"), "X");
  // The default data directory is never created when another one is configured.
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(RestoreQuarantine, ConfigurationThatDoesNotLoadTouchesNothing) {
  // The unclosed table header makes the TOML unparsable; the run fails before it creates the data
  // directory.
  inst_.write("config.toml", "[agent\ndata_dir = \"data\"\n");
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, ::testing::StartsWith("Error: "));
  EXPECT_FALSE(fs::exists(data()));
}

}  // namespace
}  // namespace zentrik::testing
