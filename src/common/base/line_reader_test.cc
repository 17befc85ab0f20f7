/*
 * Tests LineReader on files written to a temporary directory: line splitting at many block sizes,
 * skipping of overlong lines, the byte limit and start position, and a read error ending the data.
 * read_lines opens a path and reads every line at a given limit and block size. It returns those
 * lines together with the reader's error.
 */
#include "common/base/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "blackbox.h"
#include "common/base/input_file.h"

namespace zentrik {
namespace {

using testing::TempDir;

struct Read {
  std::vector<std::string> lines;
  int error = 0;
};

// EXPECT rather than ASSERT, since gtest's ASSERT needs a void function; a file that fails to open
// yields an empty Read.
Read read_lines(const std::filesystem::path& path, uint64_t limit, size_t block) {
  auto file = InputFile::open(path);
  EXPECT_TRUE(file.has_value());
  Read out;
  if (!file) return out;
  LineReader reader(file->fd(), limit, block);
  while (const auto line = reader.next()) {
    // Copied, since the view is only valid until the next call to next().
    out.lines.emplace_back(*line);
  }
  out.error = reader.error();
  return out;
}

TEST(LineReader, SplitsLinesWhateverTheBlockSize) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string long_line(10000, 'x');
  // Only a "\r" right before "\n" is stripped: "a\r\r\n" gives "a\r", "b\rc" keeps its inner "\r",
  // and a final "\r" with no "\n" is returned whole. NUL bytes and invalid UTF-8 pass through
  // unchanged.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\r\nb\rc\n\r", {"a\r", "b\rc", "\r"}},
      {std::string("n\0l\n\0\n", 6), {std::string("n\0l", 3), std::string("\0", 1)}},
      {"\xFF\xFE\n\xC3", {"\xFF\xFE", "\xC3"}},
      {"short\n" + long_line + "\nend", {"short", long_line, "end"}},
      {long_line + "\r\n" + long_line, {long_line, long_line}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    testing::write_file(dir.path() / "f", c.content);
    for (size_t block :
         {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, LineReader::kDefaultBlockSize}) {
      const Read read = read_lines(dir.path() / "f", UINT64_MAX, block);
      EXPECT_EQ(read.lines, c.lines) << "block " << block << ": " << c.content.substr(0, 40);
      EXPECT_EQ(read.error, 0);
    }
  }
}

// Lines longer than the largest line are skipped, wherever the blocks cut them, and the lines
// around them are read whole.
TEST(LineReader, SkipsLinesLongerThanTheLargestLine) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
    uint64_t too_long;
  };
  // fits is exactly max (10) bytes and over is 11, one past it.
  const size_t max = 10;
  const std::string fits(max, 'a');
  const std::string over(max + 1, 'b');
  const std::string far_over(1000, 'c');
  // The 1000-byte lines exceed the buffer's largest capacity (max + 1 = 11), so they are dropped
  // as they are read and counted. fits + "\r" is 11 bytes and is skipped too.
  const Case cases[] = {
      {fits + "\n" + over + "\n" + fits, {fits, fits}, 1},
      {fits.substr(1) + "\r\n", {fits.substr(1)}, 0},
      {fits + "\r\n1", {"1"}, 1},  // the "\r" counts
      {over, {}, 1},
      {far_over + "\n" + far_over + "\nend\n", {"end"}, 2},
      {"x\n" + far_over + "\r\n\n" + far_over, {"x", ""}, 2},
      {"\n\n", {"", ""}, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    testing::write_file(dir.path() / "f", c.content);
    // Blocks 10 and 11 equal max and the buffer's largest capacity.
    for (size_t block : {size_t{1}, size_t{3}, size_t{10}, size_t{11}, size_t{64}}) {
      auto file = InputFile::open(dir.path() / "f");
      ASSERT_TRUE(file.has_value());
      LineReader reader(file->fd(), UINT64_MAX, block, max);
      std::vector<std::string> lines;
      while (const auto line = reader.next()) {
        // The padding after every line can be read (AddressSanitizer tells when it cannot).
        unsigned sum = 0;
        for (size_t i = 0; i < ReadBuffer::kPadding; ++i) {
          // Every byte is at most 255, so the bound always holds; the point is that reading
          // kPadding bytes past the line is allowed at all.
          sum += static_cast<unsigned char>(line->data()[line->size() + i]);
        }
        EXPECT_LT(sum, 256 * ReadBuffer::kPadding);
        lines.emplace_back(*line);
      }
      EXPECT_EQ(lines, c.lines) << "block " << block << ": " << c.content.substr(0, 40);
      EXPECT_EQ(reader.too_long(), c.too_long) << "block " << block;
    }
  }
}

TEST(LineReader, StopsAtTheLimitAndStartsAtThePosition) {
  TempDir dir;
  testing::write_file(dir.path() / "f", "one\ntwo\nthree\n");
  // Limit 6 stops after "one\ntw", so "tw" is read as a last line without "\n"; limit 0 reads
  // nothing.
  EXPECT_EQ(read_lines(dir.path() / "f", 6, 2).lines, (std::vector<std::string>{"one", "tw"}));
  EXPECT_EQ(read_lines(dir.path() / "f", 0, 2).lines, std::vector<std::string>{});

  auto file = InputFile::open(dir.path() / "f");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size().value(), 14u);
  // Offset 5 is the "w" of "two"; the 9 bytes from there are "wo\nthree\n".
  ASSERT_TRUE(file->seek(5).has_value());
  LineReader reader(file->fd(), 9, 4);
  EXPECT_EQ(reader.next(), "wo");
  EXPECT_EQ(reader.next(), "three");
  EXPECT_EQ(reader.next(), std::nullopt);
}

TEST(LineReader, AReadErrorEndsTheData) {
  TempDir dir;
  // Reading a directory fails with EISDIR, which ends the data and shows through error().
  auto file = InputFile::open(dir.path());  // a directory opens, but reading it fails
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->size().value(), 0u);
  LineReader reader(file->fd(), UINT64_MAX);
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_EQ(reader.error(), EISDIR);
}

}  // namespace
}  // namespace zentrik
