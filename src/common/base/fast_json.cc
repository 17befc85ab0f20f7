#include "common/base/fast_json.h"

#include <fmt/format.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "common/base/decimal.h"
#include "common/base/utf8.h"

namespace zentrik {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the string scan takes the first byte of a word as its lowest");

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// Buffers grown beyond these sizes by one huge document are given back before the next one, so
// it does not keep its memory for the rest of a file.
constexpr size_t kKeptKeys = 4096;
constexpr size_t kKeptMembers = 4096;
constexpr size_t kKeptDecoded = size_t{1} << 20;

uint64_t load64(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Marks, by the high bit of its byte, the first byte of `word` that cannot belong to a plain run of
// string text: '"', '\\', a control character or a byte of a multi-byte UTF-8 sequence. The mark
// of the first such byte is exact; marks of later bytes may be wrong, and are never read.
uint64_t string_stops(uint64_t word) {
  const uint64_t quotes = word ^ (kOnes * '"');
  const uint64_t backslashes = word ^ (kOnes * '\\');
  return (((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes) |
          (word - kOnes * 0x20) | word) &
         kHighs;
}

// Of 64 bytes: a bit per '"', per '\\' and per stop, a byte that is not printable ASCII (a control
// character or a byte beyond 0x7F).
struct BlockMarks {
  uint64_t quotes;
  uint64_t backslashes;
  uint64_t stops;
};

// The high bit of each byte of `word` that is `c`, exactly.
uint64_t bytes_equal(uint64_t word, char c) {
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
}

// The high bits of the eight bytes of `marks` gathered into eight bits, the first byte's lowest.
uint64_t gather(uint64_t marks) { return (marks >> 7) * 0x0102040810204080u >> 56; }

// The high bit of each byte of `word` below 0x20 or beyond 0x7F, exactly.
uint64_t bytes_not_printable(uint64_t word) {
  // Of the low seven bits, those from 0x20 up reach the high bit when 0x60 is added.
  const uint64_t printable_low = ((word & ~kHighs) + kOnes * 0x60) & kHighs;
  return (~printable_low | word) & kHighs;
}

[[gnu::always_inline]] inline BlockMarks block_marks_swar(const char* block) {
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t stops = 0;
  for (int i = 0; i < 8; ++i) {
    const uint64_t word = load64(block + 8 * i);
    quotes |= gather(bytes_equal(word, '"')) << (8 * i);
    backslashes |= gather(bytes_equal(word, '\\')) << (8 * i);
    stops |= gather(bytes_not_printable(word)) << (8 * i);
  }
  return {quotes, backslashes, stops};
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline BlockMarks block_marks_sse2(const char* block) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' ');
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t stops = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    quotes |= static_cast<uint64_t>(
                  static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote))))
              << (16 * i);
    backslashes |= static_cast<uint64_t>(
                       static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash))))
                   << (16 * i);
    // As signed bytes, those beyond 0x7F are negative: below ' ' like the control characters.
    stops |= static_cast<uint64_t>(
                 static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, space))))
             << (16 * i);
  }
  return {quotes, backslashes, stops};
}
#endif

// The bytes of a block that a backslash escapes, from the block's backslashes and `carry`, 1 when
// the block's first byte is escaped by the last backslash of the block before; `carry` is then
// set for the next block. A backslash escapes the byte after it, unless it is escaped itself.
uint64_t escaped_bytes(uint64_t backslashes, uint64_t& carry) {
  uint64_t escaped = carry;
  uint64_t escaping = backslashes & ~carry;
  carry = 0;
  while (escaping != 0) {
    const int at = std::countr_zero(escaping);
    if (at == 63) {
      carry = 1;
      break;
    }
    escaped |= uint64_t{2} << at;
    escaping &= ~(uint64_t{3} << at);
  }
  return escaped;
}

#if defined(__x86_64__)
// The same with the wider vectors of newer processors, chosen when the processor has them.
[[gnu::target("avx2")]] inline BlockMarks block_marks_avx2(const char* block) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
  const uint64_t quotes =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, quote))) |
      uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, quote)))} << 32;
  const uint64_t backslashes =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, backslash))) |
      uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, backslash)))}
          << 32;
  const uint64_t stops =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(space, low))) |
      uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(space, high)))} << 32;
  return {quotes, backslashes, stops};
}

[[gnu::target("avx512bw")]] inline BlockMarks block_marks_avx512(const char* block) {
  const __m512i bytes = _mm512_loadu_si512(block);
  return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"')),
          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\\')),
          _mm512_cmplt_epi8_mask(bytes, _mm512_set1_epi8(' '))};
}
#endif

using fast_json_detail::TextMarks;

// Maps the '"' that start or end strings (escaped ones left out) and the backslashes of `text`, a
// bit per byte, into `quotes` and `backslashes`, which have room for size / 64 + 1 words; the bit
// just past the end of the text is set in `quotes`. A document's map (kLines false) stops at the
// first block that is not printable ASCII. A map of lines (kLines true) goes on to the end: it
// also maps the stops into `stops` and into `quotes`, so that a string of a line never reads past
// the line's end, and marks the bit past the end in `stops` too.
// `carry` is 1 when the first byte is escaped by a backslash before the text, and is set in the
// same way for the byte after it.
template <BlockMarks (*kMarks)(const char*), bool kLines>
[[gnu::always_inline]] inline TextMarks map_text(const char* text, size_t size, uint64_t* quotes,
                                                 uint64_t* backslashes, uint64_t* stops,
                                                 uint64_t& carry) {
  bool any_backslash = false;
  char tail[64];
  for (size_t at = 0;; at += 64) {
    const bool last = size - at < 64;
    const char* block = text + at;
    if (last) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, block, size - at);
      block = tail;
    }
    const BlockMarks marks = kMarks(block);
    if (!kLines && marks.stops != 0) return {false, any_backslash};
    uint64_t found = marks.quotes;
    uint64_t escaped = 0;
    if ((marks.backslashes | carry) != 0) {
      any_backslash = true;
      escaped = escaped_bytes(marks.backslashes, carry);
      found &= ~escaped;
    }
    if constexpr (kLines) {
      found |= marks.stops;
      stops[at / 64] = marks.stops;
    }
    quotes[at / 64] = found;
    backslashes[at / 64] = marks.backslashes;
    if (last) {
      carry = escaped >> (size - at) & 1;  // the tail's padding is no backslash
      const uint64_t past_end = uint64_t{1} << (size - at);
      quotes[at / 64] |= past_end;
      if constexpr (kLines) stops[at / 64] |= past_end;
      return {true, any_backslash};
    }
  }
}

#if defined(__x86_64__)
template <bool kLines>
[[gnu::target("avx512bw")]] TextMarks map_text_avx512(const char* text, size_t size,
                                                      uint64_t* quotes, uint64_t* backslashes,
                                                      uint64_t* stops, uint64_t& carry) {
  return map_text<block_marks_avx512, kLines>(text, size, quotes, backslashes, stops, carry);
}

template <bool kLines>
[[gnu::target("avx2")]] TextMarks map_text_avx2(const char* text, size_t size, uint64_t* quotes,
                                                uint64_t* backslashes, uint64_t* stops,
                                                uint64_t& carry) {
  return map_text<block_marks_avx2, kLines>(text, size, quotes, backslashes, stops, carry);
}

// The widest vectors that this processor has and its operating system saves: 512, 256 or 128
// bits. Asked once, when the first document is read (each question to the processor can cost
// microseconds in a virtual machine: not something every command should pay at start).
unsigned widest_vectors() {
  static const unsigned bits = [] {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 128u;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return 128u;
    uint32_t xcr0;
    uint32_t xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 0x6) != 0x6) return 128u;  // the vector registers' state is not saved
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return 128u;
    if ((ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0 && (xcr0 & 0xE6) == 0xE6) {
      return 512u;
    }
    return (ebx & bit_AVX2) != 0 ? 256u : 128u;
  }();
  return bits;
}
#endif

// The map of `text` by the code for vectors of `vector_bits` bits (64, 128, 256 or 512), or
// nothing when this processor lacks them.
template <bool kLines>
std::optional<TextMarks> map_text_with(unsigned vector_bits, const char* text, size_t size,
                                       uint64_t* quotes, uint64_t* backslashes, uint64_t* stops,
                                       uint64_t& carry) {
  switch (vector_bits) {
    case 64:
      return map_text<block_marks_swar, kLines>(text, size, quotes, backslashes, stops, carry);
#if defined(__SSE2__)
    case 128:
      return map_text<block_marks_sse2, kLines>(text, size, quotes, backslashes, stops, carry);
#endif
#if defined(__x86_64__)
    case 256:
      if (widest_vectors() < 256) return std::nullopt;
      return map_text_avx2<kLines>(text, size, quotes, backslashes, stops, carry);
    case 512:
      if (widest_vectors() < 512) return std::nullopt;
      return map_text_avx512<kLines>(text, size, quotes, backslashes, stops, carry);
#endif
    default:
      return std::nullopt;
  }
}

// The map of `text` by the widest vectors this processor has.
template <bool kLines>
TextMarks map_widest(const char* text, size_t size, uint64_t* quotes, uint64_t* backslashes,
                     uint64_t* stops, uint64_t& carry) {
#if defined(__x86_64__)
  const unsigned vector_bits = widest_vectors();
  if (vector_bits == 512) {
    return map_text_avx512<kLines>(text, size, quotes, backslashes, stops, carry);
  }
  if (vector_bits == 256) {
    return map_text_avx2<kLines>(text, size, quotes, backslashes, stops, carry);
  }
#endif
#if defined(__SSE2__)
  return map_text<block_marks_sse2, kLines>(text, size, quotes, backslashes, stops, carry);
#else
  return map_text<block_marks_swar, kLines>(text, size, quotes, backslashes, stops, carry);
#endif
}

// Whether a bit from `from` to `to` (excluded) is set in the bit map `map`.
bool any_bit(const uint64_t* map, size_t from, size_t to) {
  if (from >= to) return false;
  size_t word = from / 64;
  const size_t last = (to - 1) / 64;
  uint64_t bits = map[word] & (~uint64_t{0} << (from % 64));
  for (; word < last; bits = map[++word]) {
    if (bits != 0) return true;
  }
  return (bits & (~uint64_t{0} >> (63 - (to - 1) % 64))) != 0;
}

bool is_string_stop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The value of four hexadecimal digits at `at`, or nothing.
std::optional<uint32_t> hex4(const char* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = at[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value << 4 | digit;
  }
  return value;
}

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Six bits drawn from a key's size, first byte and last byte: where the key falls in the 64-bit
// filter of the keys its object has shown so far. Equal keys fall in the same place; the keys of
// one object seldom share all three (the names of a record's members differ in size or ending).
[[gnu::always_inline]] inline unsigned key_slot(std::string_view key) {
  const size_t n = key.size();
  if (n == 0) return 0;
  const uint64_t print = uint64_t{static_cast<unsigned char>(key[0])} << 32 |
                         uint64_t{static_cast<unsigned char>(key[n - 1])} << 24 | (n & 0xFFFFFF);
  return static_cast<unsigned>(print * 0x9E3779B97F4A7C15u >> 58);
}

// What a scan knows of a document's bytes.
enum class Bytes {
  kAny,    // anything: strings are read byte by byte
  kPlain,  // printable ASCII only: a string ends at the next bit of the quote map
  // The same, and the byte just past the document can be read and is a control character, which
  // ends any token: reads need no check of the end.
  kPlainEnded,
};

}  // namespace

// One pass over one document. Every function takes the position of the first byte of what it
// reads and returns the position just past it, or null after recording the fault.
class FastJsonParser::Scan {
 public:
  Scan(FastJsonParser& parser, std::string_view text)
      : parser_(parser), begin_(text.data()), end_(text.data() + text.size()) {}

  // A scan of a plain `text` with the map of lines `map`.
  Scan(FastJsonParser& parser, std::string_view text, const LineMap& map)
      : parser_(parser),
        begin_(text.data()),
        end_(text.data() + text.size()),
        origin_(map.origin),
        quote_map_(map.quotes),
        backslash_map_(map.backslashes),
        has_backslashes_(any_bit(map.backslashes, static_cast<size_t>(begin_ - origin_),
                                 static_cast<size_t>(end_ - origin_))) {}

  Status run() {
    const char* p = skip_space(begin_);
    if (p == end_) return fault("expected value", p);
    if (quote_map_ != nullptr) {
      p = root<Bytes::kPlainEnded>(p);
    } else if (map_quotes()) {
      p = root<Bytes::kPlain>(p);
    } else {
      p = root<Bytes::kAny>(p);
    }
    if (p == nullptr) return fault(error_, error_at_);
    p = skip_space(p);
    if (p != end_) return fault("trailing characters", p);
    return {};
  }

 private:
  Status fault(const char* kind, const char* at) {
    return fail(fmt::format("{} at byte {}", kind, at - begin_));
  }

  std::nullptr_t stop(const char* kind, const char* at) {
    error_ = kind;
    error_at_ = at;
    return nullptr;
  }

  // The root value at `p`, recorded in the parser.
  template <Bytes kBytes>
  const char* root(const char* p) {
    JsonValue& root = parser_.root_;
    if (*p != '{') return value<true, kBytes>(p, 0, &root);
    const char* const start = p;
    p = object<true, kBytes>(p, 1);
    if (p != nullptr) {
      root.type = '{';
      root.json = std::string_view(start, static_cast<size_t>(p - start));
    }
    return p;
  }

  // Whether the byte at `p` is `c`.
  template <Bytes kBytes = Bytes::kAny>
  [[gnu::always_inline]] bool at(const char* p, char c) const {
    if constexpr (kBytes == Bytes::kPlainEnded) return *p == c;
    return p < end_ && *p == c;
  }

  // Whether the byte at `p` is a digit.
  template <Bytes kBytes>
  [[gnu::always_inline]] bool at_digit(const char* p) const {
    if constexpr (kBytes == Bytes::kPlainEnded) return is_digit(*p);
    return p < end_ && is_digit(*p);
  }

  template <Bytes kBytes = Bytes::kAny>
  [[gnu::always_inline]] const char* skip_space(const char* p) const {
    // The only white space of a plain document is ' '.
    if constexpr (kBytes == Bytes::kPlainEnded) {
      while (*p == ' ') ++p;
      return p;
    }
    // Most documents are written without white space: one comparison tells.
    while (p < end_ && static_cast<unsigned char>(*p) <= ' ' && is_space(*p)) ++p;
    return p;
  }

  // A value inside `depth` objects and arrays; `out` records it when kRecord.
  template <bool kRecord, Bytes kBytes>
  [[gnu::always_inline]] const char* value(const char* p, size_t depth, JsonValue* out) {
    // White space is looked for only where the expected byte is not: most documents have none.
    if ((kBytes != Bytes::kPlainEnded && p == end_) || static_cast<unsigned char>(*p) <= ' ') {
      p = skip_space<kBytes>(p);
      if (p == end_) return stop("expected value", p);
    }
    const char* const start = p;
    char type;
    uint64_t number = 0;
    switch (*p) {
      case '"': {
        bool escaped = false;
        p = kBytes != Bytes::kAny ? plain_string(p, &escaped) : string(p, &escaped);
        if (p == nullptr) return nullptr;
        if constexpr (kRecord) {
          out->text = escaped ? decode(start + 1, p - 1)
                              : std::string_view(start + 1, static_cast<size_t>(p - start - 2));
        }
        type = '"';
        break;
      }
      case '{':
        p = object<false, kBytes>(p, depth + 1);
        type = '{';
        break;
      case '[':
        p = array<kBytes>(p, depth + 1);
        type = '[';
        break;
      case 't':
        p = literal(p, "true");
        type = 't';
        break;
      case 'f':
        p = literal(p, "false");
        type = 'f';
        break;
      case 'n':
        p = literal(p, "null");
        type = 'n';
        break;
      default:
        if (*p != '-' && !is_digit(*p)) return stop("expected value", p);
        p = this->number<kBytes>(p, &type, &number);
        break;
    }
    if constexpr (kRecord) {
      if (p != nullptr) {
        out->type = type;
        out->number = number;
        out->json = std::string_view(start, static_cast<size_t>(p - start));
      }
    }
    return p;
  }

  // An object opened at `p`, the `depth`th object or array from the root; the root object lists
  // its members.
  template <bool kRoot, Bytes kBytes>
  const char* object(const char* p, size_t depth) {
    if (depth > kMaxNesting) return stop("nesting too deep", p);
    ++p;
    if (!at<kBytes>(p, '"')) {
      p = skip_space<kBytes>(p);
      if (at<kBytes>(p, '}')) return p + 1;
    }
    std::vector<std::string_view>& keys = parser_.keys_;
    const size_t first = keys.size();
    uint64_t seen = 0;  // a bit per key_slot of the keys so far
    std::unique_ptr<std::unordered_set<std::string_view>> many;  // all of them, in a large object
    for (;;) {
      if (!at<kBytes>(p, '"') && !at<kBytes>(p = skip_space<kBytes>(p), '"')) {
        return stop("expected object key", p);
      }
      const char* const key_start = p;
      bool escaped = false;
      p = kBytes != Bytes::kAny ? plain_string(p, &escaped) : string(p, &escaped);
      if (p == nullptr) return nullptr;
      const std::string_view key =
          escaped ? decode(key_start + 1, p - 1)
                  : std::string_view(key_start + 1, static_cast<size_t>(p - key_start - 2));
      if (repeated(key, first, seen, many)) {
        return stop("duplicate key", key_start);
      }
      keys.push_back(key);
      if (!at<kBytes>(p, ':') && !at<kBytes>(p = skip_space<kBytes>(p), ':')) {
        return stop("expected `:`", p);
      }
      ++p;
      if constexpr (kRoot) {
        JsonValue& member = parser_.root_members_.emplace_back();
        member.key = key;
        p = value<true, kBytes>(p, depth, &member);
      } else {
        p = value<false, kBytes>(p, depth, nullptr);
      }
      if (p == nullptr) return nullptr;
      if (!at<kBytes>(p, ',') && !at<kBytes>(p, '}')) p = skip_space<kBytes>(p);
      if (at<kBytes>(p, ',')) {
        ++p;
        continue;
      }
      if (at<kBytes>(p, '}')) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(first), keys.end());
        return p + 1;
      }
      return stop("expected `,` or `}`", p);
    }
  }

  template <Bytes kBytes>
  const char* array(const char* p, size_t depth) {
    if (depth > kMaxNesting) return stop("nesting too deep", p);
    ++p;
    if (at<kBytes>(p, ']') || at<kBytes>(p = skip_space<kBytes>(p), ']')) return p + 1;
    for (;;) {
      p = value<false, kBytes>(p, depth, nullptr);
      if (p == nullptr) return nullptr;
      if (!at<kBytes>(p, ',') && !at<kBytes>(p, ']')) p = skip_space<kBytes>(p);
      if (at<kBytes>(p, ',')) {
        ++p;
        continue;
      }
      if (at<kBytes>(p, ']')) return p + 1;
      return stop("expected `,` or `]`", p);
    }
  }

  // Whether `key` is one of the keys of the object whose keys start at keys_[first]. A key whose
  // filter bit is not set yet is new; the others are compared with the keys before them, up to
  // kCompared keys, beyond which the object keeps a hash set of its keys (no object costs time
  // in the square of its size).
  static constexpr size_t kCompared = 64;
  [[gnu::always_inline]] bool repeated(
      std::string_view key, size_t first, uint64_t& seen,
      std::unique_ptr<std::unordered_set<std::string_view>>& many) const {
    if (parser_.keys_.size() - first < kCompared) [[likely]] {
      const uint64_t bit = uint64_t{1} << key_slot(key);
      if ((seen & bit) == 0) {
        seen |= bit;
        return false;
      }
    }
    return compare_keys(key, first, many);
  }

  bool compare_keys(std::string_view key, size_t first,
                    std::unique_ptr<std::unordered_set<std::string_view>>& many) const {
    const std::vector<std::string_view>& keys = parser_.keys_;
    if (keys.size() - first < kCompared) {
      for (size_t i = first; i < keys.size(); ++i) {
        if (keys[i] == key) return true;
      }
      return false;
    }
    if (!many) {
      many =
          std::make_unique<std::unordered_set<std::string_view>>(keys.begin() + first, keys.end());
    }
    return !many->insert(key).second;
  }

  // Whether the document is plain: printable ASCII only, no control character (white space
  // included), no byte beyond 0x7F. For a plain document, the parser's quote map gets a bit per
  // '"' that ends or starts a string, escaped ones left out, and one more just past the end: a
  // string then ends at the next bit, with nothing to check in it but its escapes, if it has any.
  // Most lines of the agent's files are plain.
  bool map_quotes() {
    const auto size = static_cast<size_t>(end_ - begin_);
    std::vector<uint64_t>& quotes = parser_.quotes_;
    std::vector<uint64_t>& backslashes = parser_.backslashes_;
    if (quotes.size() <= size / 64) {
      quotes.resize(size / 64 + 1);
      backslashes.resize(size / 64 + 1);
    }
    uint64_t carry = 0;
    const TextMarks marks =
        map_widest<false>(begin_, size, quotes.data(), backslashes.data(), nullptr, carry);
    origin_ = begin_;
    quote_map_ = quotes.data();
    backslash_map_ = backslashes.data();
    has_backslashes_ = marks.backslashes;
    return marks.printable;
  }

  // A string opened at `p` in a plain document; `*escaped` is set when it holds an escape.
  [[gnu::always_inline]] const char* plain_string(const char* p, bool* escaped) {
    const auto after = static_cast<size_t>(p - origin_) + 1;
    const uint64_t* const quotes = quote_map_;
    size_t word = after / 64;
    uint64_t bits = quotes[word] & (~uint64_t{0} << (after % 64));
    while (bits == 0) bits = quotes[++word];
    const char* const close = origin_ + word * 64 + static_cast<size_t>(std::countr_zero(bits));
    if (close >= end_) return stop("unterminated string", end_);
    if (has_backslashes_ && any_bit(backslash_map_, after, static_cast<size_t>(close - origin_))) {
      *escaped = true;
      const char* at = p + 1;
      while (const auto* backslash =
                 static_cast<const char*>(std::memchr(at, '\\', static_cast<size_t>(close - at)))) {
        at = escape(backslash);
        if (at == nullptr) return nullptr;
      }
    }
    return close + 1;
  }

  // A string opened at `p`; `*escaped` is set when it holds an escape.
  const char* string(const char* p, bool* escaped) {
    ++p;
    for (;;) {
      uint64_t stops = 0;
      while (end_ - p >= 8) {
        stops = string_stops(load64(p));
        if (stops != 0) break;
        p += 8;
      }
      if (stops != 0) {
        p += std::countr_zero(stops) >> 3;
      } else {
        while (p < end_ && !is_string_stop(static_cast<unsigned char>(*p))) ++p;
        if (p == end_) return stop("unterminated string", p);
      }
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') return p + 1;
      if (c == '\\') {
        *escaped = true;
        p = escape(p);
      } else if (c < 0x20) {
        return stop("unescaped control character in string", p);
      } else {
        p = utf8_sequence(p);
      }
      if (p == nullptr) return nullptr;
    }
  }

  // An escape at `p`, a backslash.
  const char* escape(const char* p) {
    if (end_ - p < 2) return stop("unterminated string", end_);
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return p + 2;
      case 'u':
        break;
      default:
        return stop("invalid escape", p);
    }
    const auto unit = end_ - p >= 6 ? hex4(p + 2) : std::nullopt;
    if (!unit) return stop("invalid unicode escape", p);
    if (is_low_surrogate(*unit)) return stop("unpaired surrogate in unicode escape", p);
    if (!is_high_surrogate(*unit)) return p + 6;
    const bool paired = end_ - p >= 12 && p[6] == '\\' && p[7] == 'u';
    const auto low = paired ? hex4(p + 8) : std::nullopt;
    if (!low || !is_low_surrogate(*low)) return stop("unpaired surrogate in unicode escape", p);
    return p + 12;
  }

  // A multi-byte UTF-8 sequence at `p`, well-formed as RFC 3629 has it: no overlong form, no
  // surrogate, nothing beyond U+10FFFF.
  const char* utf8_sequence(const char* p) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const auto left = end_ - p;
    const unsigned char lead = s[0];
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left >= 2 && is_continuation(s[1])) return p + 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      if (left >= 3 && s[1] >= low && s[1] <= high && is_continuation(s[2])) return p + 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      if (left >= 4 && s[1] >= low && s[1] <= high && is_continuation(s[2]) &&
          is_continuation(s[3])) {
        return p + 4;
      }
    }
    return stop("invalid UTF-8", p);
  }

  const char* literal(const char* p, std::string_view word) {
    if (static_cast<size_t>(end_ - p) < word.size() ||
        std::memcmp(p, word.data(), word.size()) != 0) {
      return stop("expected value", p);
    }
    return p + word.size();
  }

  // A number at `p`, a '-' or a digit. Integers get their type and bits; the rest must be finite
  // as a double.
  template <Bytes kBytes>
  const char* number(const char* p, char* type, uint64_t* bits) {
    const char* const start = p;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    if (!at_digit<kBytes>(p)) return stop("invalid number", p);
    uint64_t value = 0;  // exact for up to 19 digits, below 10^19 < 2^64
    if (*p == '0') {
      ++p;
    } else {
      for (; at_digit<kBytes>(p); ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    const char* const digits_end = p;
    bool integer = true;
    if (at<kBytes>(p, '.')) {
      ++p;
      if (!at_digit<kBytes>(p)) return stop("invalid number", p);
      while (at_digit<kBytes>(p)) ++p;
      integer = false;
    }
    if ((at<kBytes>(p, 'e') || at<kBytes>(p, 'E'))) {
      ++p;
      if ((at<kBytes>(p, '+') || at<kBytes>(p, '-'))) ++p;
      if (!at_digit<kBytes>(p)) return stop("invalid number", p);
      while (at_digit<kBytes>(p)) ++p;
      integer = false;
    }
    if (!integer) {
      const auto real =
          parse_decimal_double(std::string_view(start, static_cast<size_t>(p - start)));
      if (!real || !std::isfinite(*real)) return stop("number out of range", start);
      *type = 'd';
      return p;
    }
    const auto count = digits_end - digits;
    bool overflow = count > 20;
    if (count == 20) {
      value = 0;
      for (const char* d = digits; d < digits_end && !overflow; ++d) {
        overflow = __builtin_mul_overflow(value, 10u, &value) ||
                   __builtin_add_overflow(value, static_cast<uint64_t>(*d - '0'), &value);
      }
    }
    if (overflow || (negative && value > uint64_t{1} << 63)) {
      return stop("number out of range", start);
    }
    *bits = negative ? 0 - value : value;
    *type = !negative && value > uint64_t{INT64_MAX} ? 'u' : 'l';
    return p;
  }

  // The text of the escaped string between `from` and `to`, already checked, with its escapes
  // decoded, kept in the parser's buffer. The buffer is given room for the whole document at
  // once (a decoded string is never longer than its escaped form), so views into it stay valid.
  std::string_view decode(const char* from, const char* to) {
    std::string& out = parser_.decoded_;
    if (!decoding_) {
      out.reserve(static_cast<size_t>(end_ - begin_));
      decoding_ = true;
    }
    const size_t at = out.size();
    for (const char* p = from; p < to;) {
      const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', to - p));
      if (backslash == nullptr) {
        out.append(p, to);
        break;
      }
      out.append(p, backslash);
      p = backslash + 2;
      switch (backslash[1]) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t code_point = *hex4(backslash + 2);
          p = backslash + 6;
          if (is_high_surrogate(code_point)) {
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*hex4(backslash + 8) - 0xDC00);
            p = backslash + 12;
          }
          append_utf8(out, static_cast<char32_t>(code_point));
          break;
        }
        default:  // '"', '\\' or '/'
          out += backslash[1];
          break;
      }
    }
    return std::string_view(out).substr(at);
  }

  FastJsonParser& parser_;
  const char* const begin_;
  const char* const end_;
  const char* error_ = nullptr;
  const char* error_at_ = nullptr;
  bool decoding_ = false;
  // The map of a plain document: its bit 0 is the byte at origin_.
  const char* origin_ = nullptr;
  const uint64_t* quote_map_ = nullptr;
  const uint64_t* backslash_map_ = nullptr;
  bool has_backslashes_ = false;  // whether a plain document has a '\\'
};

void FastJsonParser::reset() {
  root_ = {};
  if (keys_.capacity() > kKeptKeys) std::vector<std::string_view>().swap(keys_);
  if (root_members_.capacity() > kKeptMembers) std::vector<JsonValue>().swap(root_members_);
  if (decoded_.capacity() > kKeptDecoded) std::string().swap(decoded_);
  if (quotes_.capacity() > kKeptDecoded / 64) {
    std::vector<uint64_t>().swap(quotes_);
    std::vector<uint64_t>().swap(backslashes_);
  }
  keys_.clear();
  root_members_.clear();
  decoded_.clear();
}

Status FastJsonParser::parse(std::string_view text) {
  reset();
  Scan scan(*this, text);
  Status status = scan.run();
  if (!status) root_members_.clear();
  return status;
}

Status FastJsonParser::parse_plain(std::string_view text, const LineMap& map) {
  reset();
  Scan scan(*this, text, map);
  Status status = scan.run();
  if (!status) root_members_.clear();
  return status;
}

std::optional<fast_json_detail::TextMarks> fast_json_detail::map_text_with(unsigned vector_bits,
                                                                           std::string_view text,
                                                                           uint64_t* quotes,
                                                                           uint64_t* backslashes) {
  uint64_t carry = 0;
  return zentrik::map_text_with<false>(vector_bits, text.data(), text.size(), quotes, backslashes,
                                       nullptr, carry);
}

bool fast_json_detail::map_lines(std::string_view text, bool escaped, uint64_t* quotes,
                                 uint64_t* backslashes, uint64_t* stops) {
  uint64_t carry = escaped ? 1 : 0;
  map_widest<true>(text.data(), text.size(), quotes, backslashes, stops, carry);
  return carry != 0;
}

std::optional<bool> fast_json_detail::map_lines_with(unsigned vector_bits, std::string_view text,
                                                     bool escaped, uint64_t* quotes,
                                                     uint64_t* backslashes, uint64_t* stops) {
  uint64_t carry = escaped ? 1 : 0;
  if (!zentrik::map_text_with<true>(vector_bits, text.data(), text.size(), quotes, backslashes,
                                    stops, carry)) {
    return std::nullopt;
  }
  return carry != 0;
}

std::optional<uint64_t> JsonValue::unsigned_integer() const {
  if (type == 'u') return number;
  if (type == 'l' && static_cast<int64_t>(number) >= 0) return number;
  return std::nullopt;
}

}  // namespace zentrik
