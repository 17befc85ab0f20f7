#include "common/base/json_lines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "blackbox.h"

namespace zentrik {
namespace {

using testing::TempDir;

// What a check found, in a form to compare: the error, or the root and its members as read.
std::string describe(const Status& status, const FastJsonParser& parser) {
  if (!status) return "error: " + status.error().message();
  std::string out =
      "root " + std::string(1, parser.root().type) + " " + std::string(parser.root().json) + "\n";
  for (const JsonValue& member : parser.root_members()) {
    out += std::string(member.key) + " " + std::string(1, member.type) + " " +
           std::string(member.text) + " " + std::to_string(member.number) + " " +
           std::string(member.json) + "\n";
  }
  return out;
}

// Each line as LineReader splits it, checked on its own by FastJsonParser::parse.
std::vector<std::string> checked_one_by_one(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  EXPECT_TRUE(file.has_value());
  std::vector<std::string> out;
  if (!file) return out;
  LineReader lines(file->fd(), UINT64_MAX);
  FastJsonParser parser;
  while (const auto line = lines.next()) out.push_back(describe(parser.parse(*line), parser));
  return out;
}

std::vector<std::string> checked_by_blocks(const std::filesystem::path& path, size_t block) {
  auto file = InputFile::open(path);
  EXPECT_TRUE(file.has_value());
  std::vector<std::string> out;
  if (!file) return out;
  JsonLineReader lines(file->fd(), UINT64_MAX, block);
  while (const auto checked = lines.next()) out.push_back(describe(*checked, lines.document()));
  EXPECT_EQ(lines.error(), 0);
  return out;
}

// Files of random lines, plain and not, valid and not, short and longer than a mapped piece, with
// "\n" or "\r\n" ends and sometimes no end on the last line: reading by blocks finds the same
// lines and the same outcomes as checking each line alone, whatever the block size.
TEST(JsonLineReader, ChecksEachLineAsTheParserDoesAlone) {
  const std::string seeds[] = {
      R"({"@timestamp":"2026-01-01T00:00:00Z","rule.severity":"high","count":12,"x":[1,-2.5e3,true]})",
      R"({"a":{"b":{"c":[null,false,{"d":"\u00e9\ud83d\ude00"}]}},"e":18446744073709551615})",
      "{\"caf\xC3\xA9\":\"\xE2\x82\xAC\",\"t\":\"\\\\\\\"\"}",
      R"({"k":"v","K":"v","kk":{"k":1},"\u006b\u006b2":"\"\\\/"} )",
      R"( "a string\\" )",
      "{\"tab\":\t1}",
      "[]",
      "",
  };
  const std::string alphabet =
      std::string("{}[]:,\"\\ -0129tfn\t\r\n\x01\x80\xC3\xA9") + std::string(1, '\0');
  std::mt19937_64 random(20261213);
  TempDir dir;
  const auto path = dir.path() / "lines.jsonl";
  for (int round = 0; round < 40; ++round) {
    std::string content;
    for (uint64_t n = random() % 120; n > 0; --n) {
      std::string line = seeds[random() % std::size(seeds)];
      if (random() % 10 == 0) {
        // Longer than a mapped piece, with escapes wherever a piece may end.
        const std::string pieces[] = {"x", "ab", R"(\\)", R"(\")"};
        std::string text;
        for (size_t size = 17000 + random() % 5000; text.size() < size;) {
          text += pieces[random() % std::size(pieces)];
        }
        line = R"({"long":")" + text + R"("})";
      }
      for (uint64_t edits = random() % 3; edits > 0; --edits) {
        const size_t at = random() % (line.size() + 1);
        line.insert(at, 1, alphabet[random() % alphabet.size()]);
      }
      content += line;
      content += random() % 4 == 0 ? "\r\n" : "\n";
    }
    if (random() % 2 == 0 && !content.empty()) content.pop_back();
    testing::write_file(path, content);
    const auto expected = checked_one_by_one(path);
    for (const size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}, size_t{16387},
                               LineReader::kDefaultBlockSize}) {
      EXPECT_EQ(checked_by_blocks(path, block), expected)
          << "round " << round << ", block " << block;
    }
  }
}

TEST(JsonLineReader, StopsAtTheLimitAndAtAReadError) {
  TempDir dir;
  testing::write_file(dir.path() / "f", "{\"a\":1}\n{\"b\":2}\n");
  auto file = InputFile::open(dir.path() / "f");
  ASSERT_TRUE(file.has_value());
  JsonLineReader lines(file->fd(), 12, 4);
  auto checked = lines.next();
  ASSERT_TRUE(checked.has_value());
  EXPECT_TRUE(checked->has_value());
  EXPECT_EQ(lines.document().root_members().at(0).key, "a");
  checked = lines.next();  // {"b" and the limit
  ASSERT_TRUE(checked.has_value());
  EXPECT_FALSE(checked->has_value());
  EXPECT_EQ(lines.next(), std::nullopt);

  auto directory = InputFile::open(dir.path());  // a directory opens, but reading it fails
  ASSERT_TRUE(directory.has_value());
  JsonLineReader failing(directory->fd(), UINT64_MAX);
  EXPECT_EQ(failing.next(), std::nullopt);
  EXPECT_EQ(failing.error(), EISDIR);
}

}  // namespace
}  // namespace zentrik
