/*
 * Tests the two stats reports against files written in a temporary directory. log_tail_lines is
 * checked at the exact byte edges of its window and on which lines it keeps. show_log_tail and
 * show_threats write into a temporary FILE whose content is compared with the exact plain and
 * styled text. The threat tests cover each severity filter, the per-severity summary, missing and
 * empty files, and a file far larger than a read block that holds a multi-megabyte record.
 */
#include "cli/commands/stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "blackbox.h"
#include "common/base/console.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// What `print` writes to its FILE.
std::string captured(const std::function<void(std::FILE*)>& print) {
  // A real temporary file is used so that ftell, taken after print, gives the number of bytes
  // written. The content is then read back from the start. The Listing inside each report writes
  // its last block when it is destroyed, so everything is in the file once print returns.
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  print(file);
  std::string out(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), file), out.size());
  std::fclose(file);
  return out;
}

// A log line of exactly `size` bytes with its "\n", numbered `n`.
std::string padded_log_line(int n, size_t size) {
  // The prefix is built first, and then "p" padding makes the three closing bytes land the line on
  // exactly `size`. For example, with size 8192 the padding is 8192 minus the prefix length minus
  // 3. `size` must exceed the prefix length plus 3.
  std::string line = R"({"timestamp":"t)" + std::to_string(n) + R"(","event_id":)" +
                     std::to_string(n) + R"(,"pad":")";
  line += std::string(size - line.size() - 3, 'p');
  return line + "\"}\n";
}

class LogTail : public ::testing::Test {
 protected:
  fs::path write(std::string_view content) {
    testing::write_file(dir_.path() / "logs.jsonl", content);
    return dir_.path() / "logs.jsonl";
  }
  Lines tail(std::string_view content) { return log_tail_lines(write(content)).value(); }
  testing::TempDir dir_;
};

TEST_F(LogTail, WindowOfExactlyTheLimitKeepsTheFirstLine) {
  std::string content;
  // Ten lines of kLogWindow / 10 = 8192 bytes fill the window exactly. start is 0, so no line
  // counts as cut.
  for (int i = 0; i < 10; ++i) content += padded_log_line(i, kLogWindow / 10);
  ASSERT_EQ(content.size(), kLogWindow);
  const Lines lines = tail(content);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), padded_log_line(0, kLogWindow / 10).substr(0, kLogWindow / 10 - 1));
}

TEST_F(LogTail, OneByteMoreLosesTheFirstLine) {
  std::string content = "\n";
  // The single "\n" in front makes the file kLogWindow + 1 bytes long, so the window starts at
  // byte 1.
  for (int i = 0; i < 10; ++i) content += padded_log_line(i, kLogWindow / 10);
  ASSERT_EQ(content.size(), kLogWindow + 1);
  // Read from the second byte: the first line read is the whole line 0, and it is discarded.
  const Lines lines = tail(content);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(lines.front().starts_with(R"({"timestamp":"t1")")) << lines.front();
}

TEST_F(LogTail, CutsAtTwentyLinesBeforeParsing) {
  std::string content;
  // Each line ends in "\r\n" and the reader drops the "\r". Of the 25 lines only the last 20 stay:
  // numbers 6 to 25.
  for (int i = 1; i <= 25; ++i) content += "{\"event_id\":" + std::to_string(i) + "}\r\n";
  Lines expected;
  for (int i = 6; i <= 25; ++i) expected.push_back("{\"event_id\":" + std::to_string(i) + "}");
  EXPECT_EQ(tail(content), expected);

  // Invalid UTF-8 and blank lines are not lines; invalid JSON still is one of the twenty.
  content += "  \t\n\xFF\xFE\n not json \n";
  // Of the three added lines, the blank one trims to empty and the non-UTF-8 one is dropped. Only
  // " not json " survives, trimmed, so the twenty slide by one: 7 to 25, then "not json".
  expected.erase(expected.begin());
  expected.push_back("not json");
  EXPECT_EQ(tail(content), expected);
}

TEST_F(LogTail, TheLineCutByTheWindowIsDiscardedEvenWhenNotUtf8) {
  // The window starts inside "é": the cut line is not UTF-8, and it is that line, not the next
  // whole one, that goes.
  std::string content = "a\xC3\xA9" + std::string(kLogWindow - 15, 'x') + "\nsecond\nthird\n";
  // The lengths 1 + 2 + (kLogWindow - 15) + 1 + 7 + 6 make kLogWindow + 2. The window therefore
  // starts at byte 2, the second byte of the two-byte sequence.
  ASSERT_EQ(content.size(), kLogWindow + 2);
  EXPECT_EQ(tail(content), (Lines{"second", "third"}));
}

TEST_F(LogTail, NothingToShow) {
  EXPECT_EQ(tail(""), Lines{});
  // No line of this file survives the UTF-8 check, the trimming and the removal of empty lines.
  EXPECT_EQ(tail(" \n\t\r\n\n\xC2\xA0\n"), Lines{});
  EXPECT_EQ(log_tail_lines(dir_.path() / "missing.jsonl").value(), Lines{});
  // A missing file and a directory both give an empty result, not a failure.
  EXPECT_EQ(log_tail_lines(dir_.path()).value(), Lines{});
}

class Report : public ::testing::Test {
 protected:
  void TearDown() override { set_styling(false); }
  fs::path write(std::string_view name, std::string_view content) {
    testing::write_file(dir_.path() / name, content);
    return dir_.path() / name;
  }
  testing::TempDir dir_;
};

TEST_F(Report, LogListingPlainAndStyled) {
  const fs::path path =
      write("logs.jsonl",
            R"({"timestamp":"2026-12-01T10:00:00Z","event_id":4624,"provider_name":"securityd",)"
            R"("log_name":"Security"})"
            "\n[1,2]\n{broken\n{\"event_id\":\"7\",\"log_name\":\"System\"}\n");
  const std::string header = "Derniers logs: " + path.string() + "\n\n";
  // Three of the four records print. One of the two malformed lines gives an event of defaults,
  // shown as "[0]  ()". The record whose event_id is the string "7" shows 0 but keeps its
  // log_name.
  EXPECT_EQ(captured([&](std::FILE* f) { ASSERT_TRUE(show_log_tail(path, f).has_value()); }),
            header +
                "  2026-12-01T10:00:00Z [4624] securityd (Security)\n"
                "   [0]  ()\n"
                "   [0]  (System)\n\n");
  set_styling(true);
  // Each painted piece is wrapped even when empty: a missing timestamp still gives an empty dim
  // sequence.
  EXPECT_EQ(captured([&](std::FILE* f) { ASSERT_TRUE(show_log_tail(path, f).has_value()); }),
            "\x1b[1;36mDerniers logs:\x1b[0m \x1b[2m" + path.string() + "\x1b[0m\n\n" +
                "  \x1b[2m2026-12-01T10:00:00Z\x1b[0m [\x1b[1m4624\x1b[0m] securityd "
                "(\x1b[2mSecurity\x1b[0m)\n"
                "  \x1b[2m\x1b[0m [\x1b[1m0\x1b[0m]  (\x1b[2m\x1b[0m)\n"
                "  \x1b[2m\x1b[0m [\x1b[1m0\x1b[0m]  (\x1b[2mSystem\x1b[0m)\n\n");
  // A missing file prints "Aucun log" with no trailing blank line, because show_log_tail returns
  // before its final end_line.
  EXPECT_EQ(captured([&](std::FILE* f) {
              ASSERT_TRUE(show_log_tail(dir_.path() / "none.jsonl", f).has_value());
            }),
            "\x1b[1;36mDerniers logs:\x1b[0m \x1b[2m" + (dir_.path() / "none.jsonl").string() +
                "\x1b[0m\n\n  \x1b[2mAucun log\x1b[0m\n");
}

// Besides the six records, the blank, "not json" and non-UTF-8 lines are skipped. t3 repeats
// rule.name and is listed nowhere and counted nowhere. t2 ends in "\r\n" and t6 has no final line
// feed, yet both are read. "Critical" and "MEDIUM" are lowered before they are matched.
constexpr std::string_view kThreats =
    R"({"@timestamp":"t1","event.kind":"alert","event.category":"process","rule.name":"Curl sh",)"
    R"("rule.severity":"Critical","rule.engine":"sigma","hostname":"h"})"
    "\n"
    R"({"@timestamp":"t2","event.kind":"alert","rule.name":"Miner","rule.severity":"high",)"
    R"("rule.engine":"yara","hostname":"h","process":{"pid":3}})"
    "\r\n\n   \n"
    R"({"@timestamp":"t3","event.kind":"alert","rule.name":"Dup","rule.name":"Dup",)"
    R"("rule.severity":"low","rule.engine":"yara","hostname":"h"})"
    "\nnot json\n\xFF\n"
    R"({"@timestamp":"t4","event.kind":"alert","event.category":null,"rule.name":"Info",)"
    R"("rule.severity":"info","rule.engine":"sigma","hostname":"h"})"
    "\n"
    R"({"@timestamp":"t5","event.kind":"alert","event.category":"file","rule.name":"Agent",)"
    R"("rule.severity":"MEDIUM","rule.engine":"sigma","hostname":"h"})"
    "\n"
    R"({"@timestamp":"t6","event.kind":"alert","rule.name":"Low","rule.severity":"low",)"
    R"("rule.engine":"sigma","hostname":"h","count":2})";

// Builds the summary as print_summary writes it when styling is off. It has a leading blank line,
// the four rows, the rule, and TOTAL as the sum of the four. Then come the optional AFFICHE line
// and a closing blank line. Example: summary(1, 1, 1, 1) ends with "  TOTAL:    4\n\n".
std::string summary(int critical, int high, int medium, int low, std::string_view affiche = "") {
  const int total = critical + high + medium + low;
  return "\n  === Resume ===\n  CRITICAL: " + std::to_string(critical) +
         "\n  HIGH:     " + std::to_string(high) + "\n  MEDIUM:   " + std::to_string(medium) +
         "\n  LOW:      " + std::to_string(low) +
         "\n  ──────────────\n  TOTAL:    " + std::to_string(total) + "\n" + std::string(affiche) +
         "\n";
}

// The counts stay 1, 1, 1, 1 under every filter, because a record is counted before the filter is
// applied. t4's "info" falls in none of the four rows, so TOTAL is 4 while five records list under
// "all".
TEST_F(Report, ThreatListingForEachFilter) {
  const fs::path path = write("threats.jsonl", kThreats);
  const std::string every =
      "  t1 [Critical] Curl sh (sigma) [process]\n"
      "  t2 [high] Miner (yara) [-]\n"
      "  t4 [info] Info (sigma) [-]\n"
      "  t5 [MEDIUM] Agent (sigma) [file]\n"
      "  t6 [low] Low (sigma) [-]\n";
  struct Case {
    std::string level;
    std::string out;
  };
  // A filter that matches nothing, such as "foo", still prints the AFFICHE line with 0. The
  // heading shows the filter lower-cased.
  const Case cases[] = {
      {"all", "Menaces detectees: (filtre: tout)\n\n" + every + summary(1, 1, 1, 1)},
      {"ALL", "Menaces detectees: (filtre: tout)\n\n" + every + summary(1, 1, 1, 1)},
      {"CRITICAL",
       "Menaces detectees: (filtre: critical)\n\n"
       "  t1 [Critical] Curl sh (sigma) [process]\n" +
           summary(1, 1, 1, 1, "  AFFICHE:  1 (filtre: critical)\n")},
      {"Info", "Menaces detectees: (filtre: info)\n\n  t4 [info] Info (sigma) [-]\n" +
                   summary(1, 1, 1, 1, "  AFFICHE:  1 (filtre: info)\n")},
      {"foo", "Menaces detectees: (filtre: foo)\n\n" +
                  summary(1, 1, 1, 1, "  AFFICHE:  0 (filtre: foo)\n")},
      // Every letter is lowered, not only ASCII ones.
      {"ÉLEVÉ", "Menaces detectees: (filtre: élevé)\n\n" +
                    summary(1, 1, 1, 1, "  AFFICHE:  0 (filtre: élevé)\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(captured([&](std::FILE* f) { show_threats(path, c.level, f); }), c.out) << c.level;
  }
}

TEST_F(Report, ThreatColoursBySeverity) {
  const fs::path path = write("threats.jsonl", kThreats);
  set_styling(true);
  const std::string out = captured([&](std::FILE* f) { show_threats(path, "all", f); });
  // Each record takes the style of its severity_index, found from the lowered severity. "info"
  // falls to the fifth style, white. The summary rows use their own fixed styles.
  EXPECT_EQ(
      out,
      "\x1b[1;36mMenaces detectees:\x1b[0m (filtre: tout)\n\n"
      "  \x1b[2mt1\x1b[0m [\x1b[1;31mCritical\x1b[0m] \x1b[1mCurl sh\x1b[0m "
      "(\x1b[2msigma\x1b[0m) [process]\n"
      "  \x1b[2mt2\x1b[0m [\x1b[31mhigh\x1b[0m] \x1b[1mMiner\x1b[0m (\x1b[2myara\x1b[0m) [-]\n"
      "  \x1b[2mt4\x1b[0m [\x1b[37minfo\x1b[0m] \x1b[1mInfo\x1b[0m (\x1b[2msigma\x1b[0m) [-]\n"
      "  \x1b[2mt5\x1b[0m [\x1b[33mMEDIUM\x1b[0m] \x1b[1mAgent\x1b[0m "
      "(\x1b[2msigma\x1b[0m) [file]\n"
      "  \x1b[2mt6\x1b[0m [\x1b[32mlow\x1b[0m] \x1b[1mLow\x1b[0m (\x1b[2msigma\x1b[0m) [-]\n"
      "\n  \x1b[1;36m=== Resume ===\x1b[0m\n"
      "  \x1b[1;31mCRITICAL:\x1b[0m 1\n"
      "  \x1b[31mHIGH:    \x1b[0m 1\n"
      "  \x1b[33mMEDIUM:  \x1b[0m 1\n"
      "  \x1b[32mLOW:     \x1b[0m 1\n"
      "  \x1b[2m──────────────\x1b[0m\n"
      "  \x1b[1mTOTAL:   \x1b[0m 4\n\n");
  const std::string filtered = captured([&](std::FILE* f) { show_threats(path, "low", f); });
  // Only a filtered run adds the AFFICHE line, painted bold like TOTAL.
  EXPECT_TRUE(filtered.ends_with("  \x1b[1mAFFICHE: \x1b[0m 1 (filtre: low)\n\n")) << filtered;
}

TEST_F(Report, ThreatFileMissingOrEmpty) {
  // A file that cannot be opened stops after "Aucune menace" with no summary, whatever the filter.
  EXPECT_EQ(captured([&](std::FILE* f) { show_threats(dir_.path() / "none", "all", f); }),
            "Menaces detectees: (filtre: tout)\n\n  Aucune menace\n");
  EXPECT_EQ(captured([&](std::FILE* f) { show_threats(dir_.path() / "none", "HIGH", f); }),
            "Menaces detectees: (filtre: high)\n\n  Aucune menace\n");
  const fs::path empty = write("empty.jsonl", "");
  // An empty file that opens lists nothing but still prints a summary of zeros.
  EXPECT_EQ(captured([&](std::FILE* f) { show_threats(empty, "high", f); }),
            "Menaces detectees: (filtre: high)\n\n" +
                summary(0, 0, 0, 0, "  AFFICHE:  0 (filtre: high)\n"));
}

TEST_F(Report, ThreatFileLargerThanTheReadBlockAndWithAHugeLine) {
  std::string record =
      R"({"@timestamp":"t","event.kind":"alert","rule.name":"R","rule.severity":"medium",)"
      R"("rule.engine":"yara","hostname":"h"})"
      "\n";
  std::string content;
  // 6000 records sit on each side of one record padded with 5 << 20 bytes, so the file spans many
  // read blocks.
  for (int i = 0; i < 6000; ++i) content += record;
  // One record whose extra member is a few megabytes long, then more records.
  content += R"({"@timestamp":"t","event.kind":"alert","rule.name":"Big","rule.severity":"low",)"
             R"("rule.engine":"yara","hostname":"h","blob":")" +
             std::string(5 << 20, 'b') + "\"}\n";
  for (int i = 0; i < 6000; ++i) content += record;
  const fs::path path = write("threats.jsonl", content);
  const std::string out = captured([&](std::FILE* f) { show_threats(path, "low", f); });
  // The padded record is still read, listed and counted as low. The 12000 medium records are
  // counted even though the "low" filter hides them.
  EXPECT_EQ(out, "Menaces detectees: (filtre: low)\n\n  t [low] Big (yara) [-]\n" +
                     summary(0, 0, 12000, 1, "  AFFICHE:  1 (filtre: low)\n"));
}

}  // namespace
}  // namespace zentrik
