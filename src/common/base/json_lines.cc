#include "common/base/json_lines.h"

#include <bit>
#include <cstring>

namespace zentrik {
namespace {

// The bytes mapped at a time: a piece whose bytes and maps stay in the processor's nearest cache
// until its lines are read.
constexpr size_t kMapped = size_t{16} << 10;

// The first bit set in `map` from bit `from` on; the map has one.
size_t next_bit(const uint64_t* map, size_t from) {
  size_t word = from / 64;
  uint64_t bits = map[word] & (~uint64_t{0} << (from % 64));
  while (bits == 0) bits = map[++word];
  return word * 64 + static_cast<size_t>(std::countr_zero(bits));
}

}  // namespace

JsonLineReader::JsonLineReader(int fd, uint64_t limit, size_t block_size)
    : buffer_(fd, limit, block_size), block_words_(block_size / 64 + 1) {
  size_maps();
}

std::optional<Status> JsonLineReader::next() {
  for (;;) {
    const size_t begin = next_;
    // Most lines hold no stop: the first one after their start is the "\n" that ends them.
    const size_t stop = find_stop(begin);
    const char* const data = buffer_.data();
    const size_t size = buffer_.size();
    if (stop < size) {
      if (data[stop] == '\n') {
        next_ = stop + 1;
        return check(begin, stop, true);
      }
      if (data[stop] == '\r' && stop + 1 < size && data[stop + 1] == '\n') {
        next_ = stop + 2;
        return check(begin, stop, true);
      }
      if (const void* newline = std::memchr(data + stop, '\n', size - stop)) {
        size_t end = static_cast<size_t>(static_cast<const char*>(newline) - data);
        next_ = end + 1;
        if (data[end - 1] == '\r') --end;  // end - 1 >= stop >= begin
        return check(begin, end, false);
      }
    }
    if (!refill()) {
      // What is left is the last line, which needs no "\n".
      const size_t rest = buffer_.size();
      if (rest == 0) return std::nullopt;
      const bool plain = find_stop(0) == rest;
      next_ = rest;
      return check(0, rest, plain);
    }
  }
}

size_t JsonLineReader::find_stop(size_t from) {
  if (from > mapped_) {
    // After a line read without the map. From the word of its start, the map would not know the
    // backslashes before it, but they do not matter: the byte before a line is a "\n".
    mapped_ = from - from % 64;
    escaped_ = false;
    map_more();
  }
  for (;;) {
    const size_t stop = next_bit(stops_.data(), from);
    if (stop < mapped_ || mapped_ == buffer_.size()) return stop;
    map_more();
  }
}

void JsonLineReader::map_more() {
  const size_t to = std::min(mapped_ + kMapped, buffer_.size());
  const size_t word = mapped_ / 64;
  escaped_ = fast_json_detail::map_lines(std::string_view(buffer_.data() + mapped_, to - mapped_),
                                         escaped_, quotes_.data() + word,
                                         backslashes_.data() + word, stops_.data() + word);
  mapped_ = to;
}

bool JsonLineReader::refill() {
  buffer_.drop(next_);
  const bool more = buffer_.fill();
  next_ = 0;
  size_maps();
  return more;
}

void JsonLineReader::size_maps() {
  const size_t words = buffer_.size() / 64 + 1;
  if (quotes_.size() < words) {
    quotes_.resize(words);
    backslashes_.resize(words);
    stops_.resize(words);
  } else if (words <= block_words_ && quotes_.size() > 2 * block_words_) {
    // Give back what a long line took once it is done.
    quotes_ = std::vector<uint64_t>(block_words_);
    backslashes_ = std::vector<uint64_t>(block_words_);
    stops_ = std::vector<uint64_t>(block_words_);
  }
  // The bytes held start with a line.
  mapped_ = 0;
  escaped_ = false;
  map_more();
}

// A plain line is followed by its "\r" or "\n", or by the NUL after the bytes held.
Status JsonLineReader::check(size_t begin, size_t end, bool plain) {
  const std::string_view line(buffer_.data() + begin, end - begin);
  if (!plain) return parser_.parse(line);
  return parser_.parse_plain(line, LineMap{buffer_.data(), quotes_.data(), backslashes_.data()});
}

}  // namespace zentrik
