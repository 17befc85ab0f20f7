#include "common/config/formats/unicode_identifiers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "generated_tables.h"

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

const fs::path kScript = fs::path(ZENTRIK_SOURCE_DIR) / "scripts" / "gen-json5-identifiers";
const fs::path kTables = fs::path(ZENTRIK_SOURCE_DIR) / "src" / "common" / "config" / "formats" /
                         "unicode_identifier_tables.inc";

TEST(UnicodeIdentifiers, TablesAreWhatTheScriptWrites) {
  if (!testing::python_has_unicode_of(kScript, kTables)) {
    GTEST_SKIP() << "python3 with the tables' Unicode version needed";
  }
  EXPECT_TRUE(testing::script_writes(kScript, kTables));
}

}  // namespace
}  // namespace zentrik::config
