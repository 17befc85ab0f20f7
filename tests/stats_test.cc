// `--stats logs` and `--stats threats` on an installation whose data directory holds the
// collectors' files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;

// Builds one threat line: a JSON object ended by a newline, with `extra` spliced in just before
// the closing brace, so `extra` must start with a comma. The timestamp begins at byte 15, which
// the listing test relies on.
std::string threat(std::string_view ts, std::string_view severity, std::string_view name,
                   std::string_view extra = "") {
  return R"({"@timestamp":")" + std::string(ts) + R"(","event.kind":"alert","rule.name":")" +
         std::string(name) + R"(","rule.severity":")" + std::string(severity) +
         R"(","rule.engine":"sigma","hostname":"mbp-1")" + std::string(extra) + "}\n";
}

// The block printed after the listing. TOTAL adds only the four named levels, so a threat of
// another level, such as info, is listed but not counted. It ends with one newline, after which
// callers append either a blank line or the AFFICHE line.
std::string summary(int critical, int high, int medium, int low) {
  return "\n  === Resume ===\n  CRITICAL: " + std::to_string(critical) +
         "\n  HIGH:     " + std::to_string(high) + "\n  MEDIUM:   " + std::to_string(medium) +
         "\n  LOW:      " + std::to_string(low) +
         "\n  ──────────────\n  TOTAL:    " + std::to_string(critical + high + medium + low) + "\n";
}

// `line` (which ends with `"}` and a newline) with its last string grown so that the line is
// `size` bytes without its newline.
std::string sized(std::string line, size_t size) {
  // Inserts `size + 1 - line.size()` z bytes before the closing quote, three bytes from the end.
  // For a 50-byte line and a size of 60 that is 11 bytes, giving 61 with the newline. `size` must
  // not be below the line's length without its newline, or the unsigned count wraps.
  line.insert(line.size() - 3, size + 1 - line.size(), 'z');
  return line;
}

class StatsCommand : public ::testing::Test {
 protected:
  // The logs header is expected to name this path with any links in the installation's directory
  // resolved.
  fs::path data() const { return fs::canonical(inst_.dir()) / "data"; }
  Installation inst_;
};

// Garbage and empty lines are skipped without an error. The level is printed as written but
// counted without regard to case, so Critical counts as CRITICAL. The last bracket shows
// event.category, or '-' when it is absent.
TEST_F(StatsCommand, ThreatsWithEachLevel) {
  inst_.write("data/threats.jsonl",
              threat("t1", "Critical", "Curl sh", R"(,"event.category":"process")") +
                  threat("t2", "high", "Miner", R"(,"process":{"pid":1,"args":["x"]})") +
                  "garbage\n\n" + threat("t3", "info", "Note") +
                  threat("t4", "low", "Agent", R"(,"count":0,"first_seen":null)"));
  const std::string all =
      "Menaces detectees: (filtre: tout)\n\n"
      "  t1 [Critical] Curl sh (sigma) [process]\n"
      "  t2 [high] Miner (sigma) [-]\n"
      "  t3 [info] Note (sigma) [-]\n"
      "  t4 [low] Agent (sigma) [-]\n" +
      summary(1, 1, 0, 1) + "\n";
  // No filter, ALL and all, placed before or after --stats, give the same output: the filter is
  // named 'tout' and no AFFICHE line follows.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--stats", "threats"},
        std::vector<std::string>{"--stats", "threats", "--level", "ALL"},
        std::vector<std::string>{"--level", "all", "--stats", "threats"}}) {
    const auto result = inst_.run(args, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, all) << args.back();
  }
  // A filter lists only matching threats, yet the summary still counts the whole file; AFFICHE
  // gives how many were shown, here 1.
  const auto critical =
      inst_.run({"--stats", "threats", "--level", "CRITICAL"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(critical.status, 0) << critical.err;
  EXPECT_EQ(critical.out,
            "Menaces detectees: (filtre: critical)\n\n"
            "  t1 [Critical] Curl sh (sigma) [process]\n" +
                summary(1, 1, 0, 1) + "  AFFICHE:  1 (filtre: critical)\n\n");
  // A level no threat has lists nothing and reports 0 shown under the full summary.
  const auto none = inst_.run({"--stats", "threats", "--level", "foo"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(none.out, "Menaces detectees: (filtre: foo)\n\n" + summary(1, 1, 0, 1) +
                          "  AFFICHE:  0 (filtre: foo)\n\n");
}

// Levels beyond the four, long or not ASCII, compared with the filter in lower case.
TEST_F(StatsCommand, ThreatsFilteredByAnyLevelInAnyCase) {
  inst_.write("data/threats.jsonl",
              threat("t1", "\u00c9LEV\u00c9", "A") + threat("t2", "Very-High-Severity-Level", "B") +
                  threat("t3", "high", "C") + threat("t4", "CR\u0130TICAL", "D"));
  const struct {
    std::string level;
    std::string filter;  // as the listing names it
    std::string shown;
  } cases[] = {
      {"\xC3\xA9lev\xC3\xA9", "\xC3\xA9lev\xC3\xA9", "  t1 [\xC3\x89LEV\xC3\x89] A (sigma) [-]\n"},
      {"VERY-high-SEVERITY-level", "very-high-severity-level",
       "  t2 [Very-High-Severity-Level] B (sigma) [-]\n"},
      // İ lowers to i and a combining dot: neither the filter nor t4 is critical.
      {"CR\u0130TICAL", "cri\u0307tical", "  t4 [CR\u0130TICAL] D (sigma) [-]\n"},
  };
  for (const auto& c : cases) {
    const auto result =
        inst_.run({"--stats", "threats", "--level", c.level}, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(result.status, 0) << result.err;
    // The summary is the same for every filter, because of the four threats only t3 holds a
    // counted level.
    EXPECT_EQ(result.out, "Menaces detectees: (filtre: " + c.filter + ")\n\n" + c.shown +
                              summary(0, 1, 0, 0) + "  AFFICHE:  1 (filtre: " + c.filter + ")\n\n");
  }
}

// CLICOLOR_FORCE=1 styles output that goes to a pipe. The filter is still printed in lower case,
// and each summary label is padded inside its escape codes.
TEST_F(StatsCommand, ThreatsStyledWhenForced) {
  inst_.write("data/threats.jsonl", threat("t1", "medium", "Agent"));
  const auto result =
      inst_.run({"--stats", "threats", "--level", "Medium"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "\x1b[1;36mMenaces detectees:\x1b[0m (filtre: medium)\n\n"
            "  \x1b[2mt1\x1b[0m [\x1b[33mmedium\x1b[0m] \x1b[1mAgent\x1b[0m (\x1b[2msigma\x1b[0m) "
            "[-]\n\n"
            "  \x1b[1;36m=== Resume ===\x1b[0m\n"
            "  \x1b[1;31mCRITICAL:\x1b[0m 0\n"
            "  \x1b[31mHIGH:    \x1b[0m 0\n"
            "  \x1b[33mMEDIUM:  \x1b[0m 1\n"
            "  \x1b[32mLOW:     \x1b[0m 0\n"
            "  \x1b[2m──────────────\x1b[0m\n"
            "  \x1b[1mTOTAL:   \x1b[0m 1\n"
            "  \x1b[1mAFFICHE: \x1b[0m 1 (filtre: medium)\n\n");
}

TEST_F(StatsCommand, ThreatFileThatCannotBeOpened) {
  // A missing threat file is not an error: status 0 and one 'Aucune menace' line, with no summary.
  const std::string none = "Menaces detectees: (filtre: tout)\n\n  Aucune menace\n";
  auto result = inst_.run({"--stats", "threats"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, none);

  // A link to itself cannot be opened, even by root.
  fs::create_directories(inst_.dir() / "data");
  // The relative target names the link itself, so opening it fails on a loop of links; the output
  // must match the missing-file case.
  fs::create_symlink("threats.jsonl", inst_.dir() / "data" / "threats.jsonl");
  result = inst_.run({"--stats", "threats"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, none);
}

TEST_F(StatsCommand, ThreatFileWithoutPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  inst_.write("data/threats.jsonl", threat("t1", "low", "Agent"));
  ::chmod((inst_.dir() / "data" / "threats.jsonl").c_str(), 0);
  // A file that exists but cannot be read gives the same output as a missing one, with status 0.
  const auto result = inst_.run({"--stats", "threats"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Menaces detectees: (filtre: tout)\n\n  Aucune menace\n");
}

TEST_F(StatsCommand, ThreatFileOfBinaryContent) {
  std::string content = threat("t1", "low", "First");
  // Because 7919 is odd, the 4096 bytes take each of the 256 values sixteen times, newline
  // included, so they form many ill-formed lines after the good one.
  for (int i = 0; i < 4096; ++i) content += static_cast<char>((i * 7919) % 256);
  // An unclosed 200-deep array, then a valid line cut to 40 bytes with no final newline; neither
  // may be listed, so only t1 remains.
  content += "\n" + std::string(200, '[') + "\n" + threat("t2", "low", "Last").substr(0, 40);
  inst_.write("data/threats.jsonl", content);
  const auto result = inst_.run({"--stats", "threats"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Menaces detectees: (filtre: tout)\n\n  t1 [low] First (sigma) [-]\n" +
                            summary(0, 0, 0, 1) + "\n");
}

// Each line of a threat file, and whether it is listed: a name twice or a number of any size is
// JSON where no member is read; a listed member twice, ill-formed text or a line beyond the
// largest line (8 MiB, whatever it holds) is skipped, and the lines around it are read.
TEST_F(StatsCommand, ThreatLinesListedOrSkipped) {
  // A repeated name, a huge number or 5000-deep nesting in a member that is not read still lets
  // the line through. A second rule.name, a count of 2^64 (one past the unsigned 64-bit range) or
  // a string that is not valid UTF-8 drops the line.
  const struct {
    std::string line;
    bool listed;
  } cases[] = {
      {threat("a", "low", "Repeated", R"(,"x":{"a":1,"a":2},"x":3)"), true},
      {threat("b", "low", "Huge", R"(,"x":123456789012345678901234567890,"y":[1e400])"), true},
      {threat("c", "low", "Deep", R"(,"x":)" + std::string(5000, '[') + std::string(5000, ']')),
       true},
      {threat("d", "low", "Zero", R"(,"count":-0)"), true},
      {threat("e", "low", "Twice", R"(,"rule.name":"again")"), false},
      {threat("f", "low", "Count", R"(,"count":18446744073709551616)"), false},
      {threat("g", "low", "Utf8", ",\"x\":\"\xC3\""), false},
      {threat("h", "low", "Long", R"(,"x":")" + std::string((8 << 20) + 1, 'z') + "\""), false},
      {sized(threat("j", "low", "AtTheLimit", R"(,"x":"")"), 8 << 20), true},
      {sized(threat("k", "low", "OneOver", R"(,"x":"")"), (8 << 20) + 1), false},
      {threat("i", "low", "AlmostLong", R"(,"x":")" + std::string((1 << 20) + 1, 'z') + "\""),
       true},
      {std::string((8 << 20) + 1, '[') + "\n", false},
  };
  // The limit is 8 << 20 = 8388608 bytes without the newline: j is exactly that long and listed, k
  // is one byte longer and skipped, and i, at about 1 MiB, passes.
  std::string content;
  std::string listed;
  int count = 0;
  for (const auto& c : cases) {
    content += c.line;
    if (!c.listed) continue;
    // Each timestamp here is one letter, at byte 15 after the opening `{"@timestamp":"`.
    const std::string ts = c.line.substr(15, 1);
    // 12 is the length of `rule.name":"`, so name_at is the first byte of the name. Lines with a
    // second rule.name are not listed, so the first match suffices.
    const size_t name_at = c.line.find("rule.name\":\"") + 12;
    listed += "  " + ts + " [low] " + c.line.substr(name_at, c.line.find('"', name_at) - name_at) +
              " (sigma) [-]\n";
    ++count;
  }
  // A line after the over-long ones shows that reading resumes after each of them; it is the only
  // HIGH, and the listed cases are all LOW.
  content += threat("z", "high", "Last");
  inst_.write("data/threats.jsonl", content);
  const auto result = inst_.run({"--stats", "threats"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Menaces detectees: (filtre: tout)\n\n" + listed +
                            "  z [high] Last (sigma) [-]\n" + summary(0, 1, 0, count) + "\n");
}

// Log lines are any JSON value: a name twice (the last value counts), numbers of any size, and an
// "event_id" the tool cannot hold shown as 0.
TEST_F(StatsCommand, LogLinesOfAnyJson) {
  // F's event_id of 2^64 shows as 0, G keeps its last event_id (2) and accepts 1e400, and H's -0
  // shows as 0. The array [1,2] is listed with empty fields, and I, whose 01 is not valid JSON, is
  // left out.
  inst_.write("data/logs.jsonl",
              "{\"timestamp\":\"F\",\"event_id\":18446744073709551616}\n"
              "{\"timestamp\":\"G\",\"event_id\":1,\"event_id\":2,\"x\":1e400}\n"
              "{\"timestamp\":\"H\",\"event_id\":-0,\"provider_name\":\"p\",\"log_name\":\"l\"}\n"
              "[1,2]\n"
              "{\"timestamp\":\"I\",\"event_id\":01}\n");
  const auto result = inst_.run({"--stats", "logs"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Derniers logs: " + (data() / "logs.jsonl").string() +
                            "\n\n  F [0]  ()\n  G [2]  ()\n  H [0] p (l)\n   [0]  ()\n\n");
}

TEST_F(StatsCommand, LogsShowTheLastTwentyLinesOfTheWindow) {
  std::string content;
  for (int i = 1; i <= 25; ++i) {
    // Each line ends with CRLF, and the carriage return must not reach the printed log name.
    content += R"({"timestamp":"2026-12-01T10:00:)" + std::to_string(10 + i) + R"(Z","event_id":)" +
               std::to_string(4600 + i) + R"(,"provider_name":"securityd","log_name":"Security"})" +
               "\r\n";
  }
  content += "{not json}\n";  // one of the twenty: line 6 is not shown in its place
  inst_.write("data/logs.jsonl", content);
  const auto result = inst_.run({"--stats", "logs"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  std::string expected = "Derniers logs: " + (data() / "logs.jsonl").string() + "\n\n";
  for (int i = 7; i <= 25; ++i) {
    expected += "  2026-12-01T10:00:" + std::to_string(10 + i) + "Z [" + std::to_string(4600 + i) +
                "] securityd (Security)\n";
  }
  EXPECT_EQ(result.out, expected + "\n");
}

// Only the last 81920 bytes are read. At exactly that size the window starts at byte 0 and 'first'
// is shown. One leading space more starts the window at 'first', and the first line of a window
// not starting at byte 0 is not shown, even when whole.
TEST_F(StatsCommand, LogWindowBoundaries) {
  const std::string first = R"({"timestamp":"first","event_id":1})"
                            "\n";
  const std::string second = R"({"timestamp":"second","event_id":2})"
                             "\n";
  // The spaces fill the file to 81920 bytes; the 1 is the newline after the filler, whose blank
  // line prints nothing.
  const std::string filler(81920 - first.size() - 1 - second.size(), ' ');
  for (const bool one_more : {false, true}) {
    const std::string content = (one_more ? " " : "") + first + filler + "\n" + second;
    ASSERT_EQ(content.size(), 81920u + (one_more ? 1 : 0));
    inst_.write("data/logs.jsonl", content);
    const auto result = inst_.run({"--stats", "logs"}, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Derniers logs: " + (data() / "logs.jsonl").string() + "\n\n" +
                              (one_more ? "" : "  first [1]  ()\n") + "  second [2]  ()\n\n");
  }
}

TEST_F(StatsCommand, LogsNothingToShow) {
  const std::string header = "Derniers logs: " + (data() / "logs.jsonl").string() + "\n\n";
  auto result = inst_.run({"--stats", "logs"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, header + "  Aucun log\n");
  // Lines holding only spaces, a tab or a CR count as no log. The styled form dims both the path
  // and the message.
  inst_.write("data/logs.jsonl", "\n  \r\n\t\n");
  result = inst_.run({"--stats", "logs"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(result.out, "\x1b[1;36mDerniers logs:\x1b[0m \x1b[2m" +
                            (data() / "logs.jsonl").string() +
                            "\x1b[0m\n\n  \x1b[2mAucun log\x1b[0m\n");
}

TEST_F(StatsCommand, FilesOfTheConfiguredDataDirectory) {
  // The relative data_dir is taken from the installation's directory, so var/edr is read and data/
  // is ignored.
  inst_.write("config.toml", "[agent]\ndata_dir = \"var/edr\"\n");
  inst_.write("var/edr/threats.jsonl", threat("t9", "high", "Elsewhere"));
  inst_.write("data/threats.jsonl", threat("t0", "high", "Default"));
  const auto result = inst_.run({"--stats", "threats"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, ::testing::HasSubstr("t9 [high] Elsewhere"));
  EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("Default")));
  const auto logs = inst_.run({"--stats", "logs"}, Opts().env({"NO_COLOR=1"}));
  // The header names the configured directory's file even though it does not exist.
  EXPECT_EQ(logs.out,
            "Derniers logs: " + (fs::canonical(inst_.dir()) / "var/edr/logs.jsonl").string() +
                "\n\n  Aucun log\n");
}

TEST_F(StatsCommand, ConfigurationThatDoesNotLoad) {
  // The unclosed table header fails to parse, so both kinds exit with status 1, print nothing on
  // standard output and report an 'Error: '.
  inst_.write("config.toml", "[agent\n");
  for (const std::string kind : {"logs", "threats"}) {
    const auto result = inst_.run({"--stats", kind}, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(result.status, 1) << kind;
    EXPECT_EQ(result.out, "") << kind;
    EXPECT_THAT(result.err, ::testing::StartsWith("Error: ")) << kind;
  }
}

}  // namespace
}  // namespace zentrik::testing
