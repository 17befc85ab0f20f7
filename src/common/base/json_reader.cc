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

// A pointer into the text that publishes how far the JSON lexer has read, so the SAX handler can
// tell where the token it is given lies (the lexer does not say).
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char* base, size_t* consumed)
      : at_(at), base_(base), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    *consumed_ = static_cast<size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char* base_;
  size_t* consumed_;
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
// repeated keys, integers beyond 64 bits, depth.
class StrictJsonBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  StrictJsonBuilder(std::string_view text, const size_t* consumed, JsonValueOffsets* offsets)
      : text_(text), consumed_(consumed), offsets_(offsets) {}

  bool null() { return place(json(nullptr), literal_start(4)); }
  bool boolean(bool value) { return place(json(value), literal_start(value ? 4 : 5)); }
  // JSON integers have one written form, except that negative zero reaches us as 0.
  bool number_integer(number_integer_t value) {
    const size_t start = offsets_ ? number_start(value == 0 ? "-0" : std::to_string(value)) : 0;
    return place(json(value), start);
  }
  bool number_unsigned(number_unsigned_t value) {
    return place(json(value), offsets_ ? number_start(std::to_string(value)) : 0);
  }

  bool number_float(number_float_t value, const string_t& literal) {
    const size_t start = number_start(literal);
    // The lexer turns an integer that fits no 64-bit type into a double; that would silently
    // change the value, so it is refused.
    if (literal.find_first_of(".eE") == string_t::npos) {
      return refuse("number out of range", start);
    }
    return place(json(value), start);
  }

  bool string(string_t& value) {
    return place(json(std::move(value)), offsets_ ? string_start() : 0);
  }

  bool binary(binary_t&) { return refuse("syntax error", *consumed_); }

  bool start_object(size_t) { return open(json::object()); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    json::object_t& object = stack_.back().value->get_ref<json::object_t&>();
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
  // An open array or object and the length of its JSON pointer.
  struct Frame {
    json* value;
    size_t pointer_length;
  };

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
    json* placed = place_value(std::move(container), start);
    stack_.push_back({placed, pointer_.size()});
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::string_view text_;
  const size_t* consumed_;
  JsonValueOffsets* offsets_;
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

Result<nlohmann::json> parse_json(std::string_view text, JsonValueOffsets* offsets) {
  if (const size_t bad = find_invalid_utf8(text); bad != std::string_view::npos) {
    return fail(fmt::format("invalid UTF-8 at {}", describe_position(text, bad)));
  }
  if (offsets != nullptr) offsets->clear();
  size_t consumed = 0;
  StrictJsonBuilder builder(text, &consumed, offsets);
  const char* base = text.data();
  try {
    const bool ok = json::sax_parse(CountingIterator(base, base, &consumed),
                                    CountingIterator(base + text.size(), base, &consumed), &builder,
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

}  // namespace zentrik
