// The strict JSON reader: every JSON document the tool reads goes through parse_json.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/base/error.h"
#include "common/base/nesting.h"

namespace zentrik {

// A 1-based place in a text, for messages.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;
};

// The line and column of byte `offset` of `text` (clamped to its end). Lines end at LF, CRLF or a
// lone CR; columns count code points, a byte that is not well-formed UTF-8 counting as one.
TextPosition text_position(std::string_view text, size_t offset);

// "line L column C" for byte `offset` of `text`.
std::string describe_position(std::string_view text, size_t offset);

// Byte offset where each value of a parsed document starts, keyed by its JSON pointer (RFC 6901:
// "" for the root, "/feed_pubkeys/0/key_id" below it), for messages about a value's content.
using JsonValueOffsets = std::unordered_map<std::string, size_t>;

// Parses `text` as exactly one JSON value (RFC 8259) into an nlohmann::json (objects keep their
// keys sorted; no ordered variant is needed since keys are unique). Strict: a repeated key in an
// object, ill-formed UTF-8, an integer outside both the signed and the unsigned 64-bit range, a
// number too large for a double, nesting deeper than kMaxNesting and anything but JSON white
// space after the value are errors. One leading UTF-8 byte order mark is skipped. Integers stay
// integers (number_integer for negative values, number_unsigned otherwise); numbers with a
// fraction or an exponent are number_float. "-0" is the integer zero, not a negative number: it
// reads as number_unsigned 0, so every reader that refuses negative counts takes it as 0. The
// error message is "<kind> at line L column C" (for instance "duplicate key at line 3 column 5")
// and never contains text of the document, which may hold secrets. When `offsets` is given it
// receives the start of every value.
Result<nlohmann::json> parse_json(std::string_view text, JsonValueOffsets* offsets = nullptr);

struct JsonShape;

// A member that a reader of a JSON object takes.
struct JsonMember {
  std::string_view name;
  // The members taken from the value when it is an object, or from each object directly inside
  // it when it is an array. Null: the value is taken whole, under parse_json's rules.
  const JsonShape* shape = nullptr;
};

// The members of an object that a reader takes: the caller's side of the repeated-name rule.
struct JsonShape {
  std::span<const JsonMember> members;

  const JsonMember* find(std::string_view name) const;
};

// Parses `text` like parse_json, but takes from each object that `shape` describes (the root, and
// below it as the members' shapes say) only the members it lists. A listed member appearing twice
// in one object refuses the document ("duplicate key"); every other member is checked as JSON and
// skipped without being built, whatever its value: repeated names, nesting of any depth and
// numbers of any size inside it are accepted, as RFC 8259 allows. So a document of any size costs
// the memory of what is taken, beside its text.
Result<nlohmann::json> parse_json(std::string_view text, const JsonShape& shape,
                                  JsonValueOffsets* offsets = nullptr);

}  // namespace zentrik
