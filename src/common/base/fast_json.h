// The strict JSON reader for volume: many small documents, such as the lines of a JSON Lines
// file, checked in one pass with the strictness of parse_json, without building a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/error.h"
#include "common/base/nesting.h"

namespace zentrik {

// Where the strings of the plain lines of a block lie, mapped once for all of them
// (fast_json_detail::map_lines): bit i of each map, in words of 64, is the byte at origin + i.
struct LineMap {
  const char* origin;
  const uint64_t* quotes;
  const uint64_t* backslashes;
};

// A value of a document as FastJsonParser found it: the root value, or a member of a root
// object, for readers that pick a few members out of millions of lines.
struct JsonValue {
  std::string_view key;   // the member's name (empty for the root value)
  char type = 0;          // '"' string, 'l' integer from -2^63 to 2^63-1, 'u' larger integer up
                          // to 2^64-1, 'd' other number, 't' true, 'f' false, 'n' null,
                          // '{' object, '[' array
  std::string_view text;  // the string, escapes decoded, for '"'
  uint64_t number = 0;    // the integer's bits (two's complement for 'l'), for 'l' and 'u'
  std::string_view json;  // the value as written in the document

  // The value when it is a JSON integer from 0 to 2^64-1 (no fraction, no exponent, not quoted).
  std::optional<uint64_t> unsigned_integer() const;
  // The text when it is a string.
  std::optional<std::string_view> string() const {
    if (type != '"') return std::nullopt;
    return text;
  }
};

// Checks JSON documents one after another, reusing its buffers. Each document is checked whole,
// as parse_json checks it: well-formed UTF-8 everywhere, the grammar, no key twice in any object
// at any depth, integers within the signed or unsigned 64-bit range, numbers within the range of
// a double, nesting at most kMaxNesting, nothing but JSON white space around the value. Unlike
// parse_json, a byte order mark is refused: a document here is a line, not a file. The error
// message names the kind of fault and its byte offset, and never quotes the document.
class FastJsonParser {
 public:
  // Checks the document `text`. On success, root() and root_members() describe it; their views
  // point into `text` or into the parser, and stay valid until the next call.
  Status parse(std::string_view text);

  // The root value of the document last parsed.
  const JsonValue& root() const { return root_; }
  // The members of the root object of the document last parsed, in document order; empty when its
  // root is not an object.
  const std::vector<JsonValue>& root_members() const { return root_members_; }

 private:
  friend class JsonLineReader;
  class Scan;

  // Empties the buffers, giving back what one huge document made them take.
  void reset();
  // Checks the document `text`, which is plain (printable ASCII only) and followed by a control
  // character that can be read (the end of its line), with the map of the block of lines it
  // belongs to.
  Status parse_plain(std::string_view text, const LineMap& map);

  JsonValue root_;
  std::vector<JsonValue> root_members_;
  std::vector<std::string_view> keys_;  // the keys of the objects open, outermost first
  std::string decoded_;                 // decoded strings of escaped keys and root members
  std::vector<uint64_t> quotes_;        // where the strings of a plain document start and end
  std::vector<uint64_t> backslashes_;   // where its backslashes are
};

namespace fast_json_detail {

// Of a text: whether all of it is printable ASCII, and whether it has a backslash.
struct TextMarks {
  bool printable;
  bool backslashes;
};

// What a plain document's reading starts with, exposed for tests: a map of the '"' that start or
// end strings (escaped ones left out, one more bit just past the end) and of the backslashes of
// `text`, a bit per byte, into arrays of text.size() / 64 + 1 words, by the code for vectors of
// `vector_bits` bits: 64 (portable), 128, 256 or 512. Nothing when this processor lacks them.
// Complete only for a printable text.
std::optional<TextMarks> map_text_with(unsigned vector_bits, std::string_view text,
                                       uint64_t* quotes, uint64_t* backslashes);

// The map of a piece of a block of lines, made once for all the plain documents it holds: `stops`
// gets a bit per byte that is not printable ASCII (a control character, such as the "\n" that
// ends a line, or a byte beyond 0x7F); `quotes` the '"' that start or end strings (escaped ones
// left out) and the stops too, so that no string reads past the end of its line; `backslashes`
// the backslashes. Both `quotes` and `stops` get one more bit just past the end. Each array has
// room for text.size() / 64 + 1 words. `escaped` tells whether the first byte is escaped by a
// backslash before the piece; the result, whether the byte after it is.
bool map_lines(std::string_view text, bool escaped, uint64_t* quotes, uint64_t* backslashes,
               uint64_t* stops);
// The same by the code for vectors of `vector_bits` bits; nothing when this processor lacks them.
std::optional<bool> map_lines_with(unsigned vector_bits, std::string_view text, bool escaped,
                                   uint64_t* quotes, uint64_t* backslashes, uint64_t* stops);

}  // namespace fast_json_detail
}  // namespace zentrik
