// The strict JSON reader: every JSON document the tool reads goes through parse_json.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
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
// fraction or an exponent are number_float. The error message is "<kind> at line L column C"
// (for instance "duplicate key at line 3 column 5") and never contains text of the document,
// which may hold secrets. When `offsets` is given it receives the start of every value.
Result<nlohmann::json> parse_json(std::string_view text, JsonValueOffsets* offsets = nullptr);

}  // namespace zentrik
