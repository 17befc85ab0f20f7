#include "common/base/fast_json.h"

#include <algorithm>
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

// Whether `keys` holds a name twice. Objects are small: pairwise comparison up to a few dozen
// keys, sorting above.
bool has_repeat(std::vector<std::string_view>::iterator begin,
                std::vector<std::string_view>::iterator end) {
  const auto n = end - begin;
  if (n <= 24) {
    for (auto i = begin; i != end; ++i) {
      for (auto j = i + 1; j != end; ++j) {
        if (i->size() == j->size() && *i == *j) return true;
      }
    }
    return false;
  }
  std::sort(begin, end);
  return std::adjacent_find(begin, end) != end;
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
  keys_.clear();
  if (const char* fault = tape_fault()) return fail(fault);
  return root;
}

// Checks what simdjson leaves to its user, repeated keys, and the nesting limit. Reads the parsed
// document's tape (simdjson's documented flat layout: one word per value, its type in the top byte;
// numbers take a second word; an object's keys and values alternate) in one pass: much cheaper than
// walking the element tree, which is what makes the check affordable on every line of a large file.
const char* FastJsonParser::tape_fault() {
  const uint64_t* tape = parser_.doc.tape.get();
  const uint8_t* strings = parser_.doc.string_buf.get();
  const auto string_at = [strings](uint64_t word) {
    const uint8_t* at = strings + (word & simdjson::internal::JSON_VALUE_MASK);
    uint32_t size;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(reinterpret_cast<const char*>(at + sizeof size), size);
  };
  const size_t end = static_cast<size_t>(tape[0] & simdjson::internal::JSON_VALUE_MASK);
  const bool root_object = end > 1 && static_cast<char>(tape[1] >> 56) == '{';
  root_members_.clear();
  frames_.clear();
  bool want_key = false;
  for (size_t i = 1; i < end;) {
    const uint64_t word = tape[i];
    const char type = static_cast<char>(word >> 56);
    if (type == '}' || type == ']') {
      if (type == '}') {
        const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(frames_.back());
        if (has_repeat(first, keys_.end())) return "duplicate key";
        keys_.erase(first, keys_.end());
      }
      frames_.pop_back();
      ++i;
      want_key = !frames_.empty() && frames_.back() != kArrayFrame;
      continue;
    }
    if (want_key) {
      keys_.push_back(string_at(word));
      want_key = false;
      ++i;
      continue;
    }
    if (root_object && frames_.size() == 1) {
      RootMember member;
      member.key = keys_.back();
      member.type = type;
      if (type == '"') member.text = string_at(word);
      if (type == 'l' || type == 'u' || type == 'd') member.number = tape[i + 1];
      root_members_.push_back(member);
    }
    if (type == '{' || type == '[') {
      if (frames_.size() == kMaxNesting) return "nesting too deep";
      frames_.push_back(type == '{' ? keys_.size() : kArrayFrame);
      want_key = type == '{';
      ++i;
      continue;
    }
    i += (type == 'l' || type == 'u' || type == 'd') ? 2 : 1;  // a number has a second word
    want_key = !frames_.empty() && frames_.back() != kArrayFrame;
  }
  return nullptr;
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
