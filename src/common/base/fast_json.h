// The strict JSON reader for volume: many small documents, such as the lines of a JSON Lines
// file, parsed at the speed of simdjson with the strictness of parse_json.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "common/base/error.h"
#include "common/base/json_reader.h"

namespace zentrik {

// Bytes that must be readable (whatever they hold) after a text given to parse_padded.
inline constexpr size_t kJsonPadding = simdjson::SIMDJSON_PADDING;

// A member of a document's root object, as FastJsonParser found it: for readers that pick a few
// members out of millions of lines without walking the element tree again.
struct RootMember {
  std::string_view key;
  char type = 0;          // '"' string, 'l' negative or small integer, 'u' large unsigned integer,
                          // 'd' other number, 't' true, 'f' false, 'n' null, '{' object, '[' array
  std::string_view text;  // the string, for '"'
  uint64_t number = 0;    // the bits of the number, for 'l', 'u' and 'd'

  // The value when it is a JSON integer from 0 to 2^64-1 (as json_unsigned).
  std::optional<uint64_t> unsigned_integer() const;
  // The text when it is a string.
  std::optional<std::string_view> string() const {
    if (type != '"') return std::nullopt;
    return text;
  }
};

// A key's first and last eight bytes (zero beyond its end) and its size: a cheap first comparison.
struct KeyPrint {
  uint64_t head = 0;
  uint64_t tail = 0;
  uint32_t size = 0;
};

// Parses JSON documents one after another, reusing its buffers. Each document is checked whole,
// as parse_json checks it: well-formed UTF-8 everywhere, the grammar, no key twice in any object
// at any depth, integers within the signed or unsigned 64-bit range, numbers within the range of
// a double, nesting at most kMaxNesting, nothing but JSON white space around the value. Unlike
// parse_json, a byte order mark is refused: a document here is a line, not a file. The error
// message names the kind of fault and never quotes the document.
class FastJsonParser {
 public:
  FastJsonParser();

  // The document in `text`, which must be followed by kJsonPadding readable bytes. The element
  // and every view into it stay valid until the next call.
  Result<simdjson::dom::element> parse_padded(std::string_view text);

  // The same for any text: it is copied into a padded buffer first.
  Result<simdjson::dom::element> parse(std::string_view text);

  // The members of the root object of the document last parsed, in document order; empty when its
  // root is not an object. Valid until the next call.
  const std::vector<RootMember>& root_members() const { return root_members_; }

 private:
  Result<simdjson::dom::element> checked(simdjson::simdjson_result<simdjson::dom::element> parsed);
  // What is wrong with the document just parsed that simdjson lets through (a key twice in one
  // object, nesting deeper than kMaxNesting), or null.
  const char* tape_fault();

  bool key_before(size_t start, size_t end, std::string_view key, const KeyPrint& print) const;

  struct Frame {
    size_t start;                  // tape index of the object or array
    bool object;                   // or an array
    std::array<uint64_t, 4> seen;  // a bit per print of the object's keys so far
  };

  simdjson::dom::parser parser_;
  std::vector<RootMember> root_members_;
  std::array<Frame, kMaxNesting> frames_;  // the open objects and arrays, innermost last
};

// The value of `value` when it is a JSON integer from 0 to 2^64-1 (no fraction, no exponent, not
// quoted); nullopt otherwise.
std::optional<uint64_t> json_unsigned(simdjson::dom::element value);

// The text of `value` when it is a JSON string; nullopt otherwise.
std::optional<std::string_view> json_string(simdjson::dom::element value);

// `value` as an nlohmann::json, with the number kinds that parse_json gives.
nlohmann::json to_nlohmann(simdjson::dom::element value);

}  // namespace zentrik
