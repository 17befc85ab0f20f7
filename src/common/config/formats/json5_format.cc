/*
 * Parses JSON5 text into a ConfigValue by recursive descent over a TextCursor. parse_document
 * rejects ill-formed UTF-8 first, then reads one value framed by white space and comments, and
 * requires the end of input after it. parse_value picks objects, arrays, strings, numbers or
 * keywords by the first character. Objects and arrays call back into it and share depth_, which
 * caps nesting, and each error carries the cursor position where it was found.
 */
#include "common/config/formats/json5_format.h"

#include <cmath>
#include <limits>
#include <utility>

#include "common/config/formats/text_cursor.h"
#include "common/config/formats/unicode_identifiers.h"

namespace zentrik::config {
namespace {

// Includes U+2028 and U+2029, so // comments end at them and a backslash before them is a line
// continuation.
bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// JSON5 white space: the ECMAScript set, that is tab, vertical tab, form feed, space, no-break
// space, the byte order mark, every other space separator (Zs) and the line terminators.
bool is_white_space(char32_t c) {
  return c == '\t' || c == '\v' || c == '\f' || c == ' ' || c == 0xA0 || c == 0xFEFF ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 ||
         is_line_terminator(c);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over the JSON5 grammar; depth is bounded by kMaxNesting.
class Json5Parser {
 public:
  Json5Parser(std::string_view text, const std::string& origin) : in_(text), origin_(origin) {}

  Result<ConfigValue> parse_document() {
    // Checking the whole text up front means every later step only ever sees well-formed
    // sequences.
    if (const size_t bad = find_invalid_utf8(in_.text()); bad != std::string_view::npos) {
      return fail(in_.error_at("invalid UTF-8", bad));
    }
    if (Status s = skip_space(); !s) return fail(s.error());
    Result<ConfigValue> value = parse_value();
    if (!value) return value;
    if (Status s = skip_space(); !s) return fail(s.error());
    if (!in_.at_end()) return fail(in_.error("trailing characters"));
    return value;
  }

 private:
  ConfigValue make(ConfigValue::Data data) const { return ConfigValue{std::move(data), origin_}; }

  // Skips white space and comments.
  Status skip_space() {
    while (!in_.at_end()) {
      size_t length;
      // This fails only for an unclosed block comment. A lone '/' without '/' or '*' after it ends
      // the loop and is then rejected by parse_value as "expected value".
      const char32_t c = in_.peek_code_point(&length);
      if (is_white_space(c)) {
        in_.advance(length);
      } else if (in_.peek() == '/' && in_.peek(1) == '/') {
        while (!in_.at_end()) {
          const char32_t d = in_.peek_code_point(&length);
          if (is_line_terminator(d)) break;
          in_.advance(length);
        }
      } else if (in_.peek() == '/' && in_.peek(1) == '*') {
        const size_t start = in_.offset();
        const size_t end = in_.text().find("*/", start + 2);
        if (end == std::string_view::npos) return fail(in_.error_at("unterminated comment", start));
        in_.seek(end + 2);
      } else {
        break;
      }
    }
    return {};
  }

  Result<ConfigValue> parse_value() {
    switch (in_.peek()) {
      case '{':
        return parse_object();
      case '[':
        return parse_array();
      case '"':
      case '\'': {
        Result<std::string> s = parse_string();
        if (!s) return fail(s.error());
        return make(std::move(*s));
      }
      default:
        break;
    }
    // '.', '+' and '-' also start numbers, and a signed Infinity or NaN goes through parse_number,
    // which is why "+Infinityx" is an invalid number while "Infinityx" is an expected value.
    const char c = in_.peek();
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return parse_number();
    // A keyword must not run on into a longer identifier ("nullx", "true1").
    const size_t start = in_.offset();
    const std::string word = read_ascii_word();
    if (word == "null") return make(std::monostate{});
    if (word == "true") return make(true);
    if (word == "false") return make(false);
    if (word == "Infinity") return make(std::numeric_limits<double>::infinity());
    if (word == "NaN") return make(std::numeric_limits<double>::quiet_NaN());
    // Rewinding puts the error at the start of the unknown word, which is column 1 for
    // "undefined".
    in_.seek(start);
    return fail(in_.error(in_.at_end() ? "unexpected end of input" : "expected value"));
  }

  // The run of identifier characters at the cursor (ASCII is enough to tell the keywords).
  std::string read_ascii_word() {
    std::string word;
    while (!in_.at_end()) {
      size_t length;
      const char32_t c = in_.peek_code_point(&length);
      if (!is_identifier_part(c)) break;
      word.append(in_.text().substr(in_.offset(), length));
      in_.advance(length);
    }
    return word;
  }

  Result<ConfigValue> parse_object() {
    const size_t start = in_.offset();
    // depth_ is raised before the bracket is consumed, and the error points at the bracket. With a
    // limit of 128, the 129th nested '[' fails at column 129. depth_ is lowered only on the
    // success path; every failure returns straight out to parse_document.
    if (++depth_ > kMaxNesting) return fail(in_.error_at("nesting too deep", start));
    in_.advance();  // {
    ConfigValue::Table table;
    if (Status s = skip_space(); !s) return fail(s.error());
    // consume("}") ends the loop both for an empty object and after a trailing comma, which is how
    // "{a: 1,}" is accepted.
    while (!in_.consume("}")) {
      Result<std::string> key = parse_key();
      if (!key) return fail(key.error());
      if (Status s = skip_space(); !s) return fail(s.error());
      if (!in_.consume(":")) return fail(expected("expected `:`"));
      if (Status s = skip_space(); !s) return fail(s.error());
      Result<ConfigValue> value = parse_value();
      if (!value) return value;
      // insert_or_assign makes a repeated key keep its last value.
      table.insert_or_assign(std::move(*key), std::move(*value));
      if (Status s = skip_space(); !s) return fail(s.error());
      if (in_.consume(",")) {
        if (Status s = skip_space(); !s) return fail(s.error());
      } else if (in_.peek() != '}') {
        return fail(expected("expected `,` or `}`"));
      }
    }
    --depth_;
    return make(std::move(table));
  }

  Result<ConfigValue> parse_array() {
    const size_t start = in_.offset();
    if (++depth_ > kMaxNesting) return fail(in_.error_at("nesting too deep", start));
    in_.advance();  // [
    ConfigValue::List list;
    if (Status s = skip_space(); !s) return fail(s.error());
    // Same shape as parse_object: a trailing comma before ']' is accepted, but a comma with no
    // value before it, as in "[,]", reaches parse_value and fails.
    while (!in_.consume("]")) {
      Result<ConfigValue> value = parse_value();
      if (!value) return value;
      list.push_back(std::move(*value));
      if (Status s = skip_space(); !s) return fail(s.error());
      if (in_.consume(",")) {
        if (Status s = skip_space(); !s) return fail(s.error());
      } else if (in_.peek() != ']') {
        return fail(expected("expected `,` or `]`"));
      }
    }
    --depth_;
    return make(std::move(list));
  }

  // `kind` at the cursor, or "unexpected end of input" when the text ran out.
  Error expected(std::string_view kind) const {
    return in_.error(in_.at_end() ? "unexpected end of input" : kind);
  }

  // A member name: a string or an ECMAScript IdentifierName (reserved words included), whose
  // characters may be written as \uXXXX escapes.
  Result<std::string> parse_key() {
    if (in_.peek() == '"' || in_.peek() == '\'') return parse_string();
    const size_t start = in_.offset();
    std::string name;
    while (!in_.at_end()) {
      const size_t at = in_.offset();
      char32_t c;
      if (in_.peek() == '\\') {
        if (in_.peek(1) != 'u') return fail(in_.error("invalid escape in key"));
        in_.advance(2);
        std::optional<char32_t> escaped = read_hex(4);
        if (!escaped) return fail(in_.error_at("invalid unicode escape", at));
        c = *escaped;
        if (name.empty() ? !is_identifier_start(c) : !is_identifier_part(c)) {
          return fail(in_.error_at("invalid character in key", at));
        }
      } else {
        size_t length;
        c = in_.peek_code_point(&length);
        if (name.empty() ? !is_identifier_start(c) : !is_identifier_part(c)) break;
        in_.advance(length);
      }
      append_utf8(name, c);
    }
    if (name.empty()) {
      // Rewinding puts the error at the key's start, so "{1a: 2}" fails at column 2 because a
      // digit cannot begin an identifier.
      in_.seek(start);
      return fail(expected("expected object key"));
    }
    return name;
  }

  // `count` hexadecimal digits at the cursor, consumed.
  std::optional<char32_t> read_hex(int count) {
    char32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const int digit = hex_digit_value(in_.peek());
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
      in_.advance();
    }
    return value;
  }

  Result<std::string> parse_string() {
    const size_t start = in_.offset();
    const char quote = in_.peek();
    in_.advance();
    std::string out;
    while (true) {
      // The error points at the opening quote, so it shows where the unclosed string began.
      if (in_.at_end()) return fail(in_.error_at("unterminated string", start));
      const char c = in_.peek();
      if (c == quote) {
        in_.advance();
        return out;
      }
      if (c == '\\') {
        if (Status s = parse_escape(out); !s) return fail(s.error());
        continue;
      }
      // U+2028 and U+2029 may stand in a string as they are; LF and CR may not.
      if (c == '\n' || c == '\r') return fail(in_.error("unescaped line break in string"));
      size_t length;
      in_.peek_code_point(&length);
      out.append(in_.text().substr(in_.offset(), length));
      in_.advance(length);
    }
  }

  Status parse_escape(std::string& out) {
    const size_t at = in_.offset();
    in_.advance();  // backslash
    if (in_.at_end()) return fail(in_.error_at("unterminated string", at));
    const char c = in_.peek();
    switch (c) {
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
      case 'v':
        out += '\v';
        break;
      case '0':
        // \0 is allowed only when no digit follows, so "\01" cannot be read as an octal escape.
        if (is_digit(in_.peek(1))) return fail(in_.error_at("invalid escape", at));
        out += '\0';
        break;
      case 'x': {
        in_.advance();
        // \x gives a code point up to 0xFF, written as UTF-8, so \x41 adds 'A' and \xE9 adds two
        // bytes.
        std::optional<char32_t> value = read_hex(2);
        if (!value) return fail(in_.error_at("invalid escape", at));
        append_utf8(out, *value);
        return {};
      }
      case 'u': {
        in_.advance();
        std::optional<char32_t> value = read_hex(4);
        if (!value) return fail(in_.error_at("invalid unicode escape", at));
        if (*value >= 0xDC00 && *value <= 0xDFFF) {
          return fail(in_.error_at("unpaired surrogate in unicode escape", at));
        }
        if (*value >= 0xD800 && *value <= 0xDBFF) {
          // A high surrogate only makes sense with the low one that follows it.
          if (!in_.consume("\\u"))
            return fail(in_.error_at("unpaired surrogate in unicode escape", at));
          std::optional<char32_t> low = read_hex(4);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) {
            return fail(in_.error_at("unpaired surrogate in unicode escape", at));
          }
          *value = 0x10000 + ((*value - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, *value);
        return {};
      }
      case '\r':
        // Returns early because the optional LF after CR must be consumed as well; the shared
        // advance at the end steps over one byte only.
        in_.advance();
        in_.consume("\n");  // CR LF is one line terminator
        return {};
      case '\n':
        break;  // A line continuation: nothing is added.
      default: {
        // Digits 1 to 9 after a backslash are rejected, as in "\1".
        if (is_digit(c)) return fail(in_.error_at("invalid escape", at));
        size_t length;
        const char32_t d = in_.peek_code_point(&length);
        // \ before U+2028 or U+2029 continues the line; any other character stands for itself.
        if (!is_line_terminator(d)) out.append(in_.text().substr(in_.offset(), length));
        in_.advance(length);
        return {};
      }
    }
    in_.advance();
    return {};
  }

  Result<ConfigValue> parse_number() {
    const size_t start = in_.offset();
    bool negative = false;
    // Only one sign is taken, so "+-1" fails: the second sign is neither a digit nor a dot, and no
    // digits are counted.
    if (in_.peek() == '+' || in_.peek() == '-') {
      negative = in_.peek() == '-';
      in_.advance();
    }
    if (in_.consume("Infinity")) {
      if (!ends_here()) return fail(in_.error_at("invalid number", start));
      const double inf = std::numeric_limits<double>::infinity();
      return make(negative ? -inf : inf);
    }
    if (in_.consume("NaN")) {
      // A sign before NaN is accepted and ignored, so -NaN gives the same quiet NaN.
      if (!ends_here()) return fail(in_.error_at("invalid number", start));
      return make(std::numeric_limits<double>::quiet_NaN());
    }
    if (in_.peek() == '0' && (in_.peek(1) == 'x' || in_.peek(1) == 'X')) {
      in_.advance(2);
      const size_t digits = in_.offset();
      while (hex_digit_value(in_.peek()) >= 0) in_.advance();
      // Hex digits go to integer() without their sign and negative is passed separately, so -0x10
      // becomes -16.
      if (in_.offset() == digits || !ends_here()) {
        return fail(in_.error_at("invalid number", start));
      }
      return integer(in_.text().substr(digits, in_.offset() - digits), 16, negative, start);
    }

    // literal keeps the '-' for the float conversion and drops a '+'; the integer path gets the
    // bare digits and the negative flag instead.
    std::string literal = negative ? "-" : "";
    const size_t int_start = in_.offset();
    size_t int_digits = 0, frac_digits = 0;
    while (is_digit(in_.peek())) {
      ++int_digits;
      in_.advance();
    }
    // No leading zeros: "01" would be an octal number in ECMAScript.
    if (int_digits > 1 && in_.text()[int_start] == '0') {
      return fail(in_.error_at("invalid number", start));
    }
    bool is_float = false;
    if (in_.peek() == '.') {
      is_float = true;
      in_.advance();
      while (is_digit(in_.peek())) {
        ++frac_digits;
        in_.advance();
      }
    }
    // Catches a lone "." or a bare sign, while ".5" and "5." pass because one side has digits.
    if (int_digits + frac_digits == 0) return fail(in_.error_at("invalid number", start));
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      is_float = true;
      in_.advance();
      if (in_.peek() == '+' || in_.peek() == '-') in_.advance();
      if (!is_digit(in_.peek())) return fail(in_.error_at("invalid number", start));
      while (is_digit(in_.peek())) in_.advance();
    }
    if (!ends_here()) return fail(in_.error_at("invalid number", start));
    const std::string_view body = in_.text().substr(int_start, in_.offset() - int_start);
    if (!is_float) return integer(body, 10, negative, start);
    literal.append(body);
    const std::optional<double> value = decimal_value(literal);
    // When decimal_value gives no value, the result is reported as out of range, as for "1e999";
    // the tests show "1e-400" giving 0 instead.
    if (!value) return fail(in_.error_at("number out of range", start));
    return make(*value);
  }

  Result<ConfigValue> integer(std::string_view digits, int base, bool negative, size_t start) {
    std::optional<ConfigValue::Data> value = integer_value(digits, base, negative);
    if (!value) return fail(in_.error_at("number out of range", start));
    return make(std::move(*value));
  }

  // A number may not run on into an identifier or a digit ("1a", "0x1g", "Infinity2").
  bool ends_here() const {
    size_t length;
    const char32_t c = in_.peek_code_point(&length);
    // length 0 means the end of input, where any number may end; a backslash also counts as
    // running on.
    return length == 0 || !(is_identifier_part(c) || c == '\\');
  }

  TextCursor in_;
  const std::string& origin_;
  // The number of objects and arrays open along the current descent.
  size_t depth_ = 0;
};

}  // namespace

Result<ConfigValue> parse_json5_config(std::string_view text, const std::string& origin) {
  // The parser is a temporary, so its origin_ reference is used only while the caller's string is
  // alive.
  return Json5Parser(text, origin).parse_document();
}

}  // namespace zentrik::config
