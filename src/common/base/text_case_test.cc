#include "common/base/text_case.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "blackbox.h"
#include "common/base/utf8.h"
#include "generated_tables.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

TEST(TextCase, FullUnicodeMappings) {
  struct Case {
    std::string text;
    std::string upper;
    std::string lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {"critical", "CRITICAL", "critical"},
      {"Low-Sev_3 !", "LOW-SEV_3 !", "low-sev_3 !"},
      {"élevé", "ÉLEVÉ", "élevé"},
      {"ÉLEVÉ", "ÉLEVÉ", "élevé"},
      // Mappings to several code points.
      {"ß", "SS", "ß"},
      {"Straße", "STRASSE", "straße"},
      {"ﬁ", "FI", "ﬁ"},
      {"ﬃ", "FFI", "ﬃ"},
      {"ŉ", "\u02bcN", "ŉ"},
      {"\u0390", "\u0399\u0308\u0301", "\u0390"},
      {"ᾳ ᾼ", "ΑΙ ΑΙ", "ᾳ ᾳ"},
      // İ lowers to i and a combining dot above, with no Turkish tailoring: not a known level.
      {"İ", "İ", "i\u0307"},
      {"CRİTICAL", "CRİTICAL", "cri\u0307tical"},
      {"ı", "I", "ı"},
      // Title case, letters that are neither, other scripts and planes.
      {"ǅ", "Ǆ", "ǆ"},
      {"Ⅻ ⓐ", "Ⅻ Ⓐ", "ⅻ ⓐ"},
      {"Ünïcödé ДОМ", "ÜNÏCÖDÉ ДОМ", "ünïcödé дом"},
      {"𐐀𐐨", "𐐀𐐀", "𐐨𐐨"},
      {"a1-_ 😀 中", "A1-_ 😀 中", "a1-_ 😀 中"},
      // Bytes that are not UTF-8 stay, and the letters around them still change.
      {"a\xff"
       "b\xc3",
       "A\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},
      {"\xed\xa0\x80z", "\xed\xa0\x80Z", "\xed\xa0\x80z"},
      {"\xc3\xa9\xe2\x82", "\xc3\x89\xe2\x82", "\xc3\xa9\xe2\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
  }
}

// A capital sigma lowers to ς after a cased letter when no cased letter follows, with
// case-ignorable characters (accents, apostrophes, full stops, modifier letters) skipped on both
// sides; to σ otherwise.
TEST(TextCase, FinalSigma) {
  const struct {
    std::string text;
    std::string lower;
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},
      {"ΣΑΣ ΣΑΣ", "σας σας"},
      {"Σ", "σ"},
      {"ΣΣ", "σς"},
      {"ΣΣΣ", "σσς"},
      {"1Σ", "1σ"},
      {"ΑΣ1", "ας1"},
      {"ΑΣΒ", "ασβ"},
      {"AΣ", "aς"},              // a Latin letter is cased as well
      {"ΑΣ\u0301", "ας\u0301"},  // an accent after the sigma
      {"ΑΣ\u0301Β", "ασ\u0301β"},
      {"Α\u0301Σ", "α\u0301ς"},  // an accent before it
      {"Α.Σ", "α.ς"},
      {"ΑΣ.Β", "ασ.β"},
      {"ΑΣ'Β", "ασ'β"},
      {"Α\u02b0Σ", "α\u02b0ς"},  // cased but case-ignorable: skipped
      {".Σ", ".σ"},
      {"ΑΣ\u00ad", "ας\u00ad"},
      // A byte that is not UTF-8 separates words.
      {"Α\xffΣ", "α\xffσ"},
      {"ΑΣ\xff"
       "Β",
       "ας\xff"
       "β"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), to_upper(c.lower)) << c.text;
  }
}

const fs::path kScript = fs::path(ZENTRIK_SOURCE_DIR) / "scripts" / "gen-case-tables";
const fs::path kTables =
    fs::path(ZENTRIK_SOURCE_DIR) / "src" / "common" / "base" / "case_tables.inc";

// Whether the tables can be compared with what Python says here.
bool same_unicode_as_tables() { return testing::python_has_unicode_of(kScript, kTables); }

TEST(TextCase, TablesAreWhatTheScriptWrites) {
  if (!same_unicode_as_tables()) GTEST_SKIP() << "python3 with the tables' Unicode version needed";
  EXPECT_TRUE(testing::script_writes(kScript, kTables));
}

// The code points of UTF-8 text in hexadecimal, "69 307" for "i̇".
std::string code_points(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length;
    const char32_t c = decode_utf8(text, pos, &length);
    if (!out.empty()) out += ' ';
    out += fmt::format("{:X}", static_cast<uint32_t>(c));
    pos += length == 0 ? 1 : length;
  }
  return out;
}

// Every scalar value, alone, cased as Python cases it (the source of the tables). Python lists
// the code points that change; every other one must come back as it is.
TEST(TextCase, EveryCodePointAsPythonMapsIt) {
  if (!same_unicode_as_tables()) GTEST_SKIP() << "python3 with the tables' Unicode version needed";
  const auto expected = testing::command_output(
      "python3 -c 'import sys\n"
      "def hex(s): return \" \".join(\"%X\" % ord(x) for x in s)\n"
      "for c in range(0x110000):\n"
      "    s = chr(c)\n"
      "    if not 0xD800 <= c <= 0xDFFF and (s.lower() != s or s.upper() != s):\n"
      "        sys.stdout.write(\"%X\\t%s\\t%s\\n\" % (c, hex(s.lower()), hex(s.upper())))\n'");
  ASSERT_TRUE(expected);
  std::map<char32_t, std::string> changed;
  std::istringstream lines(*expected);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    changed[static_cast<char32_t>(std::stoul(line.substr(0, tab), nullptr, 16))] =
        line.substr(tab + 1);
  }
  ASSERT_GT(changed.size(), 2000u);
  size_t differences = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    append_utf8(text, c);
    const std::string lower = to_lower(text);
    const std::string upper = to_upper(text);
    const auto it = changed.find(c);
    const bool same = it == changed.end()
                          ? lower == text && upper == text
                          : code_points(lower) + "\t" + code_points(upper) == it->second;
    if (!same && ++differences <= 20) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << ": " << code_points(lower)
                    << "\t" << code_points(upper);
    }
  }
  EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace zentrik
