#include "common/config/formats/unicode_identifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "blackbox.h"

namespace zentrik::config {
namespace {

namespace fs = std::filesystem;

TEST(UnicodeIdentifiers, FollowTheGeneralCategories) {
  struct Case {
    char32_t c;
    bool start;
    bool part;
  };
  const Case cases[] = {
      {U'a', true, true},
      {U'Z', true, true},
      {U'$', true, true},
      {U'_', true, true},
      {U'7', false, true},
      {U'-', false, false},
      {U' ', false, false},
      {U'\u00E9', true, true},   // Ll
      {U'\u01C5', true, true},   // Lt
      {U'\u02B0', true, true},   // Lm
      {U'\u4E2D', true, true},   // Lo
      {U'\u2160', true, true},   // Nl
      {U'\u0301', false, true},  // Mn
      {U'\u0903', false, true},  // Mc
      {U'\u0661', false, true},  // Nd
      {U'\u203F', false, true},  // Pc
      {U'\u200C', false, true},
      {U'\u200D', false, true},
      {U'\u00A0', false, false},
      {U'\u2028', false, false},
      {U'\U0001F600', false, false},  // So
      {U'\U00020000', true, true},    // Lo, outside the BMP
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_identifier_start(c.c), c.start) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_identifier_part(c.c), c.part) << static_cast<uint32_t>(c.c);
  }
}

// The edges of the tables (text_cursor_test.cc has a character of each category).
TEST(UnicodeIdentifiers, EdgesOfTheTables) {
  struct Case {
    char32_t c;
    bool start;
    bool part;
  };
  const Case cases[] = {
      {0x7F, false, false},      // the last ASCII code point, a control
      {0x80, false, false},      // the first beyond ASCII, a control
      {0x00AA, true, true},      // the first letter beyond ASCII
      {0x00C0, true, true},      // the first of a range
      {0x00D6, true, true},      // the last of that range
      {0x00D7, false, false},    // between two letter ranges (Sm)
      {0x00D8, true, true},      // the first of the next one
      {0x00B2, false, false},    // a digit that is not decimal (No)
      {0xFEFF, false, false},    // a format character (Cf)
      {0x3134A, true, true},     // the last letter
      {0x3134B, false, false},   // after it, unassigned
      {0xE0100, false, true},    // the first of the last range of marks
      {0xE01EF, false, true},    // the last mark
      {0xE01F0, false, false},   // after it, unassigned
      {0x10FFFF, false, false},  // the last code point
      {0x110000, false, false},  // beyond Unicode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_identifier_start(c.c), c.start) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_identifier_part(c.c), c.part) << std::hex << static_cast<uint32_t>(c.c);
  }
}

// The output of a shell command, or nullopt when it does not run or fails.
std::optional<std::string> command_output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

const fs::path kScript = fs::path(ZENTRIK_SOURCE_DIR) / "scripts" / "gen-json5-identifiers";
const fs::path kTables = fs::path(ZENTRIK_SOURCE_DIR) / "src" / "common" / "config" / "formats" /
                         "unicode_identifier_tables.inc";

// Whether Python here reads the Unicode version the committed tables were written from.
bool same_unicode_as_tables() {
  const std::string tables = testing::read_file_or_die(kTables);
  const std::string mark = "Unicode Character Database ";
  const size_t at = tables.find(mark);
  if (at == std::string::npos) return false;
  const size_t start = at + mark.size();
  const std::string recorded = tables.substr(start, tables.find(". ", start) - start);
  const auto python = command_output("python3 '" + kScript.string() + "' --unicode 2>/dev/null");
  return python && *python == recorded + "\n";
}

TEST(UnicodeIdentifiers, TablesAreWhatTheScriptWrites) {
  if (!same_unicode_as_tables()) GTEST_SKIP() << "python3 with the tables' Unicode version needed";
  testing::TempDir dir;
  const fs::path out = dir.path() / "unicode_identifier_tables.inc";
  ASSERT_TRUE(command_output("python3 '" + kScript.string() + "' '" + out.string() + "'"));
  EXPECT_TRUE(testing::read_file_or_die(out) == testing::read_file_or_die(kTables))
      << "unicode_identifier_tables.inc differs from what scripts/gen-json5-identifiers writes";
}

}  // namespace
}  // namespace zentrik::config
