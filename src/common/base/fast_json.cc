#include "common/base/fast_json.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/base/json_reader.h"

namespace zentrik {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// simdjson counts the levels of objects one deeper than those of arrays; it gets one level of
// room, and the tape walk applies kMaxNesting as parse_json does.
constexpr size_t kSimdjsonDepth = kMaxNesting + 1;

// Below this size the parser keeps its buffers between documents; a larger document gets buffers
// of its own size, released before the next smaller one is parsed, so one huge line does not
// keep its memory for the rest of the file.
constexpr size_t kKeptCapacity = size_t{1} << 20;

static_assert(std::endian::native == std::endian::little, "key prints read keys little-endian");

// The first and last eight bytes of a key and its size, read from simdjson's string buffer (which
// has padding after its last string). Equal keys have equal prints; keys of up to 16 bytes, most
// keys, have equal prints only when equal.
KeyPrint print_of(const char* key, uint32_t size) {
  uint64_t head;
  std::memcpy(&head, key, sizeof head);
  if (size < 8) head &= (uint64_t{1} << (8 * size)) - 1;
  uint64_t tail = 0;
  if (size > 8) std::memcpy(&tail, key + size - 8, sizeof tail);
  return {head, tail, size};
}

// The string whose tape word is `word`, in simdjson's string buffer `strings`.
std::string_view string_at(const uint8_t* strings, uint64_t word) {
  const uint8_t* at = strings + (word & simdjson::internal::JSON_VALUE_MASK);
  uint32_t size;
  std::memcpy(&size, at, sizeof size);
  return {reinterpret_cast<const char*>(at + sizeof size), size};
}

bool is_number(char type) { return type == 'l' || type == 'u' || type == 'd'; }

// Where a print falls in the per-object filter of the keys already seen: a word and a bit in it.
struct FilterBit {
  size_t word;
  uint64_t bit;
};
FilterBit filter_bit(const KeyPrint& print) {
  const uint64_t mixed =
      (print.head ^ (print.tail * 0x9E3779B97F4A7C15u) ^ print.size) * 0xD6E8FEB86659FD93u;
  return {static_cast<size_t>(mixed >> 62), uint64_t{1} << ((mixed >> 56) & 63)};
}

}  // namespace

FastJsonParser::FastJsonParser() : parser_(simdjson::SIMDJSON_MAXSIZE_BYTES) {}

Result<element> FastJsonParser::parse_padded(std::string_view text) {
  if (parser_.capacity() > kKeptCapacity && text.size() <= kKeptCapacity) {
    if (parser_.allocate(kKeptCapacity, kSimdjsonDepth) != simdjson::SUCCESS) {
      return fail("out of memory");
    }
  } else if (parser_.max_depth() != kSimdjsonDepth || parser_.capacity() < text.size()) {
    if (parser_.allocate(std::max(text.size(), size_t{4096}), kSimdjsonDepth) !=
        simdjson::SUCCESS) {
      return fail("out of memory");
    }
  }
  return checked(parser_.parse(text.data(), text.size(), false));
}

Result<element> FastJsonParser::parse(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + kJsonPadding);
  padded.append(text);
  padded.append(kJsonPadding, ' ');
  return parse_padded(std::string_view(padded).substr(0, text.size()));
}

Result<element> FastJsonParser::checked(simdjson::simdjson_result<element> parsed) {
  if (parsed.error() != simdjson::SUCCESS) {
    return fail(std::string("invalid JSON: ") + simdjson::error_message(parsed.error()));
  }
  const element root = parsed.value_unsafe();
  if (const char* fault = tape_fault()) return fail(fault);
  return root;
}

// Checks what simdjson leaves to its user, repeated keys, and the nesting limit. Reads the parsed
// document's tape (simdjson's documented flat layout: one word per value, its type in the top byte;
// numbers take a second word; an object's keys and values alternate; an object or array word holds
// the index just past its end) in one pass: much cheaper than walking the element tree, which is
// what makes the check affordable on every line of a large file. Each open object keeps a 256-bit
// filter of the prints of its keys so far; only a key whose bit is already set is compared with
// the keys before it.
const char* FastJsonParser::tape_fault() {
  // Locals, not members, in the loop: stores through the tape's pointers would otherwise make the
  // compiler read the members again after each.
  const uint64_t* const tape = parser_.doc.tape.get();
  const uint8_t* const strings = parser_.doc.string_buf.get();
  Frame* const frames = frames_.data();
  root_members_.clear();
  const char root_type = static_cast<char>(tape[1] >> 56);
  if (root_type != '{' && root_type != '[') return nullptr;
  frames[0] = {1, root_type == '{', {}};
  size_t depth = 1;
  for (size_t i = 2; depth > 0;) {
    Frame& frame = frames[depth - 1];
    const char type = static_cast<char>(tape[i] >> 56);
    if (type == '}' || type == ']') {
      --depth;
      ++i;
      continue;
    }
    if (frame.object) {
      const std::string_view key = string_at(strings, tape[i]);
      const KeyPrint print = print_of(key.data(), static_cast<uint32_t>(key.size()));
      const FilterBit filter = filter_bit(print);
      uint64_t& seen = frame.seen[filter.word];
      if ((seen & filter.bit) != 0 && key_before(frame.start, i, key, print)) {
        return "duplicate key";
      }
      seen |= filter.bit;
      ++i;
      if (depth == 1) {
        const uint64_t value = tape[i];
        const char value_type = static_cast<char>(value >> 56);
        root_members_.push_back({key, value_type,
                                 value_type == '"' ? string_at(strings, value) : std::string_view(),
                                 is_number(value_type) ? tape[i + 1] : 0});
      }
    }
    const char value_type = static_cast<char>(tape[i] >> 56);
    if (value_type == '{' || value_type == '[') {
      if (depth == kMaxNesting) return "nesting too deep";
      frames[depth++] = {i, value_type == '{', {}};
      ++i;
      continue;
    }
    i += is_number(value_type) ? 2 : 1;  // a number has a second word
  }
  return nullptr;
}

// Whether a key of the object at tape index `start`, before tape index `end`, is `key`.
bool FastJsonParser::key_before(size_t start, size_t end, std::string_view key,
                                const KeyPrint& print) const {
  const uint64_t* tape = parser_.doc.tape.get();
  for (size_t i = start + 1; i < end;) {
    const std::string_view other = string_at(parser_.doc.string_buf.get(), tape[i]);
    const KeyPrint other_print = print_of(other.data(), static_cast<uint32_t>(other.size()));
    if (other_print.head == print.head && other_print.tail == print.tail &&
        other_print.size == print.size && (print.size <= 16 || other == key)) {
      return true;
    }
    const uint64_t value = tape[i + 1];
    const char type = static_cast<char>(value >> 56);
    if (type == '{' || type == '[') {
      i = static_cast<uint32_t>(value);  // just past the value's end
    } else {
      i += is_number(type) ? 3 : 2;
    }
  }
  return false;
}

std::optional<uint64_t> RootMember::unsigned_integer() const {
  if (type == 'u') return number;
  if (type == 'l' && static_cast<int64_t>(number) >= 0) return number;
  return std::nullopt;
}

std::optional<uint64_t> json_unsigned(element value) {
  switch (value.type()) {
    case element_type::UINT64:
      return value.get_uint64().value_unsafe();
    case element_type::INT64: {
      const int64_t n = value.get_int64().value_unsafe();
      if (n < 0) return std::nullopt;
      return static_cast<uint64_t>(n);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> json_string(element value) {
  if (value.type() != element_type::STRING) return std::nullopt;
  return value.get_string().value_unsafe();
}

nlohmann::json to_nlohmann(element value) {
  switch (value.type()) {
    case element_type::OBJECT: {
      nlohmann::json out = nlohmann::json::object();
      const simdjson::dom::object object = value.get_object().value_unsafe();
      for (const auto field : object) {
        out[std::string(field.key)] = to_nlohmann(field.value);
      }
      return out;
    }
    case element_type::ARRAY: {
      nlohmann::json out = nlohmann::json::array();
      const simdjson::dom::array array = value.get_array().value_unsafe();
      for (const element item : array) {
        out.push_back(to_nlohmann(item));
      }
      return out;
    }
    case element_type::STRING:
      return std::string(value.get_string().value_unsafe());
    case element_type::INT64: {
      const int64_t n = value.get_int64().value_unsafe();
      if (n >= 0) return static_cast<uint64_t>(n);
      return n;
    }
    case element_type::UINT64:
      return value.get_uint64().value_unsafe();
    case element_type::DOUBLE:
      return value.get_double().value_unsafe();
    case element_type::BOOL:
      return value.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

}  // namespace zentrik
