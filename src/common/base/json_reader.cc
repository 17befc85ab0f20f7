#include "common/base/json_reader.h"

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "common/base/utf8.h"

namespace zentrik {
namespace {

using nlohmann::json;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where the parse stands, shared by the input iterator and the builder: how far the lexer has
// read, and whether the value being read is skipped.
struct ReadState {
  size_t consumed = 0;
  bool skipping = false;
};

// The end of the JSON number that starts at `at`, or null when no valid number starts there
// (RFC 8259: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, taken as long as it goes).
const char* number_end(const char* at, const char* end) {
  auto digits = [&](const char* p) {
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p;
  };
  const char* p = at;
  if (p < end && *p == '-') ++p;
  if (p == end || *p < '0' || *p > '9') return nullptr;
  p = *p == '0' ? p + 1 : digits(p);
  if (p < end && *p == '.') {
    const char* fraction = digits(p + 1);
    if (fraction == p + 1) return nullptr;
    p = fraction;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* sign = p + 1;
    if (sign < end && (*sign == '+' || *sign == '-')) ++sign;
    const char* exponent = digits(sign);
    if (exponent == sign) return nullptr;
    p = exponent;
  }
  return p;
}

// A pointer into the text that publishes how far the JSON lexer has read, so the SAX handler can
// tell where the token it is given lies (the lexer does not say).
//
// Inside a skipped value it also hands the lexer every valid number as "0" followed by spaces, so
// that a number too large for a double (which the lexer refuses) is accepted there like any other:
// the verdict on the document's syntax is unchanged, and so is every position.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* base, const char* end, ReadState* state)
      : at_(at), base_(base), end_(end), state_(state) {}

  reference operator*() const {
    static constexpr char kZero = '0';
    static constexpr char kSpace = ' ';
    if (at_ < blank_end_) return at_ == blank_start_ ? kZero : kSpace;
    return *at_;
  }
  CountingIterator& operator++() {
    const char left = *at_;
    track_strings(left);
    ++at_;
    state_->consumed = static_cast<size_t>(at_ - base_);
    // A number starts where a value may: after white space or one of ":,[". Anywhere else (inside
    // a token such as "0e+-1") the lexer sees the bytes as they are, and refuses them.
    if (state_->skipping && !in_string_ && at_ >= blank_end_ && at_ < end_ &&
        std::string_view(" \t\r\n:,[").find(left) != std::string_view::npos) {
      if (const char* number = number_end(at_, end_)) {
        blank_start_ = at_;
        blank_end_ = number;
      }
    }
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  // Strings are followed only while skipping, where a digit inside one must stay a digit; a skip
  // always starts outside a string (right after a key, or at the value of an array).
  void track_strings(char c) {
    if (!state_->skipping) {
      in_string_ = false;
      return;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (in_string_ && c == '\\') {
      escaped_ = true;
    } else if (c == '"' && at_ >= blank_end_) {
      in_string_ = !in_string_;
    }
  }

  const char* at_;
  const char* base_;
  const char* end_;
  ReadState* state_;
  const char* blank_start_ = nullptr;
  const char* blank_end_ = nullptr;
  bool in_string_ = false;
  bool escaped_ = false;
};

// Escapes one reference token of a JSON pointer ("~" as "~0", "/" as "~1").
void append_pointer_token(std::string& pointer, std::string_view token) {
  pointer += '/';
  for (char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
}

// The error kinds of the lexer, told from the fixed part of its message. Only the text before
// "; last read:" is looked at: what follows is a copy of the document.
std::string lexer_error_kind(std::string_view fixed) {
  struct Kind {
    std::string_view marker;
    std::string_view kind;
  };
  static constexpr Kind kKinds[] = {
      {"ill-formed UTF-8", "invalid UTF-8"},
      {"missing closing quote", "unterminated string"},
      {"control character", "unescaped control character in string"},
      {"must be followed by 4 hex digits", "invalid unicode escape"},
      {"surrogate", "unpaired surrogate in unicode escape"},
      {"forbidden character after backslash", "invalid escape"},
      {"invalid number", "invalid number"},
      {"invalid literal", "expected value"},
      {"invalid BOM", "expected value"},
  };
  for (const Kind& k : kKinds) {
    if (fixed.find(k.marker) != std::string_view::npos) return std::string(k.kind);
  }
  return "syntax error";
}

// The error kinds of the parser (an unexpected token), told from the context it names.
std::string parser_error_kind(std::string_view message) {
  struct Kind {
    std::string_view context;
    std::string_view kind;
  };
  static constexpr Kind kKinds[] = {
      {"while parsing object key", "expected object key"},
      {"while parsing object separator", "expected `:`"},
      {"while parsing object ", "expected `,` or `}`"},
      {"while parsing array", "expected `,` or `]`"},
      {"while parsing value", "expected value"},
  };
  for (const Kind& k : kKinds) {
    if (message.find(k.context) != std::string_view::npos) return std::string(k.kind);
  }
  return "syntax error";
}

// Builds the document from the parser's events and enforces what the parser lets through:
// repeated keys, integers beyond 64 bits, depth. Where a shape says which members of an object are
// taken, the others are skipped: their events are checked by the parser and dropped here.
class StrictJsonBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  StrictJsonBuilder(std::string_view text, ReadState* state, const JsonShape* shape,
                    JsonValueOffsets* offsets)
      : text_(text),
        state_(state),
        consumed_(&state->consumed),
        root_shape_(shape),
        offsets_(offsets) {}

  bool null() { return skip_scalar() || place(json(nullptr), literal_start(4)); }
  bool boolean(bool value) {
    return skip_scalar() || place(json(value), literal_start(value ? 4 : 5));
  }
  // JSON integers have one written form, except that negative zero reaches us as 0. Zero is not
  // negative, so "-0" is kept as the unsigned 0 that "0" gives: one answer for every reader.
  bool number_integer(number_integer_t value) {
    if (skip_scalar()) return true;
    if (value == 0) return place(json(number_unsigned_t{0}), offsets_ ? number_start("-0") : 0);
    return place(json(value), offsets_ ? number_start(std::to_string(value)) : 0);
  }
  bool number_unsigned(number_unsigned_t value) {
    if (skip_scalar()) return true;
    return place(json(value), offsets_ ? number_start(std::to_string(value)) : 0);
  }

  bool number_float(number_float_t value, const string_t& literal) {
    if (skip_scalar()) return true;
    const size_t start = number_start(literal);
    // The lexer turns an integer that fits no 64-bit type into a double; that would silently
    // change the value, so it is refused.
    if (literal.find_first_of(".eE") == string_t::npos) {
      return refuse("number out of range", start);
    }
    return place(json(value), start);
  }

  bool string(string_t& value) {
    return skip_scalar() || place(json(std::move(value)), offsets_ ? string_start() : 0);
  }

  bool binary(binary_t&) { return refuse("syntax error", *consumed_); }

  bool start_object(size_t) { return skip_open() || open(json::object()); }
  bool start_array(size_t) { return skip_open() || open(json::array()); }
  bool end_object() { return skip_close() || close(); }
  bool end_array() { return skip_close() || close(); }

  bool key(string_t& name) {
    if (skip_depth_ > 0) return true;
    const Frame& frame = stack_.back();
    pending_shape_ = nullptr;
    if (frame.shape != nullptr) {
      const JsonMember* member = frame.shape->find(name);
      if (member == nullptr) {
        start_skip();
        return true;
      }
      pending_shape_ = member->shape;
    }
    json::object_t& object = frame.value->get_ref<json::object_t&>();
    if (object.find(name) != object.end()) return refuse("duplicate key", string_start());
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(size_t position, const std::string& token, const json::exception& error) {
    if (error_) return false;  // Our own refusal already stopped the parse.
    const std::string_view message = error.what();
    const size_t last_read = position > 0 ? position - 1 : 0;
    std::string kind;
    size_t offset;
    if (const size_t cut = message.find("; last read:"); cut != std::string_view::npos) {
      // The lexer stopped inside a token: point at the byte it could not take.
      kind = lexer_error_kind(message.substr(0, cut));
      offset = last_read;
    } else if (message.find("unexpected end of input") != std::string_view::npos) {
      // The lexer also ends the input at a NUL byte; name it rather than pretend the text ended.
      const bool at_nul = last_read < text_.size() && text_[last_read] == '\0';
      kind = at_nul ? "unexpected NUL character" : "unexpected end of input";
      offset = last_read;
    } else {
      // A whole token that does not belong there (or a number too large): point at its start.
      kind = error.id == 406 ? "number out of range" : parser_error_kind(message);
      offset = token_start(position, token);
    }
    // Whatever went wrong once the value was complete is text that does not belong there.
    if (done_) kind = "trailing characters";
    error_.emplace(std::move(kind), std::min(offset, text_.size()));
    return false;
  }

  // Called after a parse the parser took as complete: it stops at a NUL byte as if at the end.
  void check_stopped_at_end() {
    if (!error_ && *consumed_ > 0 && text_[*consumed_ - 1] == '\0') {
      error_.emplace("trailing characters", *consumed_ - 1);
    }
  }

  json take_result() { return std::move(root_); }
  const std::optional<std::pair<std::string, size_t>>& error() const { return error_; }

 private:
  // An open array or object, the length of its JSON pointer, and the members taken from it (or
  // from the objects directly inside it, for an array); null when every member is taken.
  struct Frame {
    json* value;
    size_t pointer_length;
    const JsonShape* shape;
  };

  // The value that follows an unlisted key is skipped, with everything inside it.
  void start_skip() {
    skip_next_ = true;
    state_->skipping = true;
  }
  void end_skip() { state_->skipping = false; }

  // True when the scalar just read is skipped (it is the value of an unlisted member, or inside
  // one).
  bool skip_scalar() {
    if (skip_depth_ > 0) return true;
    if (!skip_next_) return false;
    skip_next_ = false;
    end_skip();
    return true;
  }
  bool skip_open() {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (!skip_next_) return false;
    skip_next_ = false;
    skip_depth_ = 1;
    return true;
  }
  bool skip_close() {
    if (skip_depth_ == 0) return false;
    if (--skip_depth_ == 0) end_skip();
    return true;
  }

  // The shape of the value placed next: the root's, an array's for its elements, or the shape
  // of the member whose key was just read.
  const JsonShape* next_shape() const {
    if (stack_.empty()) return root_shape_;
    const Frame& parent = stack_.back();
    return parent.value->is_array() ? parent.shape : pending_shape_;
  }

  bool refuse(std::string kind, size_t offset) {
    if (!error_) error_.emplace(std::move(kind), std::min(offset, text_.size()));
    return false;
  }

  // Start of the complete token that ends at `end`. The lexer's copy of the token is exact for
  // strings and numbers only; it is never shown, just measured.
  size_t token_start(size_t end, std::string_view token) const {
    if (end == 0 || end > text_.size()) return std::min(end, text_.size());
    switch (text_[end - 1]) {
      case '"':
        return end >= token.size() ? end - token.size() : 0;
      case 'e':
        return end >= 5 && text_.substr(end - 5, 5) == "false" ? end - 5 : end - 4;
      case 'l':
        return end >= 4 ? end - 4 : 0;
      default:
        if (text_[end - 1] >= '0' && text_[end - 1] <= '9') {
          return end >= token.size() ? end - token.size() : 0;
        }
        return end - 1;  // One of {}[]:,
    }
  }

  // A literal has just been read in full, with no look-ahead.
  size_t literal_start(size_t length) const { return *consumed_ - length; }

  // A string has just been read up to its closing quote; its opening quote is the nearest quote
  // before that is not escaped (one preceded by an even number of backslashes).
  size_t string_start() const {
    size_t quote = *consumed_ - 1;
    while (quote > 0) {
      --quote;
      if (text_[quote] != '"') continue;
      size_t backslashes = 0;
      while (backslashes < quote && text_[quote - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote;
    }
    return quote;
  }

  // A number has just been read, followed by one byte of look-ahead unless it ended the text.
  size_t number_start(std::string_view literal) const {
    size_t end = *consumed_;
    if (end < literal.size()) return 0;  // Not reached: the literal was read from the text.
    if (text_.substr(end - literal.size(), literal.size()) != literal) --end;
    return end >= literal.size() ? end - literal.size() : 0;
  }

  // Adds a complete scalar where the parser stands.
  bool place(json&& value, size_t start) {
    if (place_value(std::move(value), start) == nullptr) return false;
    if (stack_.empty()) done_ = true;
    return true;
  }

  json* place_value(json&& value, size_t start) {
    json* placed;
    if (stack_.empty()) {
      root_ = std::move(value);
      placed = &root_;
      pointer_.clear();
    } else {
      json& parent = *stack_.back().value;
      pointer_.resize(stack_.back().pointer_length);
      if (parent.is_array()) {
        json::array_t& array = parent.get_ref<json::array_t&>();
        if (offsets_ != nullptr) append_pointer_token(pointer_, std::to_string(array.size()));
        array.push_back(std::move(value));
        placed = &array.back();
      } else {
        if (offsets_ != nullptr) append_pointer_token(pointer_, pending_key_);
        json::object_t& object = parent.get_ref<json::object_t&>();
        placed = &object.emplace(std::move(pending_key_), std::move(value)).first->second;
      }
    }
    if (offsets_ != nullptr) (*offsets_)[pointer_] = start;
    return placed;
  }

  bool open(json&& container) {
    const size_t start = *consumed_ - 1;
    if (stack_.size() >= kMaxNesting) return refuse("nesting too deep", start);
    const JsonShape* shape = next_shape();
    json* placed = place_value(std::move(container), start);
    stack_.push_back({placed, pointer_.size(), shape});
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::string_view text_;
  ReadState* state_;
  const size_t* consumed_;
  const JsonShape* root_shape_;
  JsonValueOffsets* offsets_;
  const JsonShape* pending_shape_ = nullptr;
  size_t skip_depth_ = 0;
  bool skip_next_ = false;
  json root_;
  std::vector<Frame> stack_;
  std::string pending_key_;
  std::string pointer_;
  bool done_ = false;
  std::optional<std::pair<std::string, size_t>> error_;
};

}  // namespace

TextPosition text_position(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  TextPosition position;
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++position.line;
      position.column = 1;
    } else if (c != '\r' && !is_continuation(static_cast<unsigned char>(c))) {
      ++position.column;
    }
  }
  return position;
}

std::string describe_position(std::string_view text, size_t offset) {
  const TextPosition position = text_position(text, offset);
  return fmt::format("line {} column {}", position.line, position.column);
}

const JsonMember* JsonShape::find(std::string_view name) const {
  for (const JsonMember& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

namespace {

Result<nlohmann::json> parse_shaped(std::string_view text, const JsonShape* shape,
                                    JsonValueOffsets* offsets) {
  if (const size_t bad = find_invalid_utf8(text); bad != std::string_view::npos) {
    return fail(fmt::format("invalid UTF-8 at {}", describe_position(text, bad)));
  }
  if (offsets != nullptr) offsets->clear();
  ReadState state;
  StrictJsonBuilder builder(text, &state, shape, offsets);
  const char* base = text.data();
  const char* end = base + text.size();
  try {
    const bool ok = json::sax_parse(CountingIterator(base, base, end, &state),
                                    CountingIterator(end, base, end, &state), &builder,
                                    json::input_format_t::json, /*strict=*/true);
    if (ok) builder.check_stopped_at_end();
    if (ok && !builder.error()) return builder.take_result();
  } catch (const std::exception&) {
    // Only an allocation failure can get here; it is reported like any unreadable document.
    return fail("document too large");
  }
  const auto& error = builder.error();
  if (!error) return fail("syntax error");
  if (offsets != nullptr) offsets->clear();
  return fail(fmt::format("{} at {}", error->first, describe_position(text, error->second)));
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text, JsonValueOffsets* offsets) {
  return parse_shaped(text, nullptr, offsets);
}

Result<nlohmann::json> parse_json(std::string_view text, const JsonShape& shape,
                                  JsonValueOffsets* offsets) {
  return parse_shaped(text, &shape, offsets);
}

}  // namespace zentrik
