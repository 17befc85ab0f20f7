/*
 * Parses RON text into a ConfigValue tree with a recursive-descent RonParser over a TextCursor.
 * parse_document first validates UTF-8 over the whole text, then skips attribute lines, reads
 * exactly one value and demands that only white space and comments follow it. parse_value
 * dispatches on the first character to the list, map, parenthesized, string, char and number
 * readers, which call back into parse_value for nested items. Every nesting reader raises depth_
 * through enter and lowers it on success. Each reader leaves the cursor just past its own value
 * without consuming the space that follows.
 */
#include "common/config/formats/ron_format.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "common/config/formats/text_cursor.h"

namespace zentrik::config {
namespace {

// Pattern_White_Space, the white space of RON.
bool is_white_space(char32_t c) {
  // Tab through carriage return covers tab, line feed, vertical tab, form feed and CR. The other
  // values lie above ASCII, which is why the test takes a decoded code point rather than a byte.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Identifiers are ASCII only, so a value starting with a non-ASCII letter fails as "expected
// value".
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }

// Recursive descent over RON; depth is bounded by kMaxNesting.
class RonParser {
 public:
  // Only a reference to origin is kept, so the origin string must outlive the parser.
  // parse_ron_config meets this by using the parser as a temporary inside the call.
  RonParser(std::string_view text, const std::string& origin) : in_(text), origin_(origin) {}

  Result<ConfigValue> parse_document() {
    // Checking the whole text up front lets the readers below copy string bytes verbatim and
    // decode code points without rechecking them. The error points at the first bad byte.
    if (const size_t bad = find_invalid_utf8(in_.text()); bad != std::string_view::npos) {
      return fail(in_.error_at("invalid UTF-8", bad));
    }
    if (Status s = skip_space(); !s) return fail(s.error());
    // Attributes may only come before the value. A `#` anywhere else is no value start and fails
    // as "expected value".
    while (in_.peek() == '#') {
      if (Status s = parse_attribute(); !s) return fail(s.error());
      if (Status s = skip_space(); !s) return fail(s.error());
    }
    Result<ConfigValue> value = parse_value();
    if (!value) return value;
    if (Status s = skip_space(); !s) return fail(s.error());
    // A document holds one value only, so `1 2` fails here with "trailing characters" at the `2`.
    if (!in_.at_end()) return fail(in_.error("trailing characters"));
    return value;
  }

 private:
  // Every node gets the same origin, so a tree read from one document is stamped uniformly.
  ConfigValue make(ConfigValue::Data data) const { return ConfigValue{std::move(data), origin_}; }

  // `kind` at the cursor, or "unexpected end of input" when the text ran out.
  Error expected(std::string_view kind) const {
    return in_.error(in_.at_end() ? "unexpected end of input" : kind);
  }

  Status expect(char c, std::string_view kind) {
    // The at_end test keeps the end of the text from ever matching `c`. On success the space after
    // `c` is consumed too, so callers continue at the next token.
    if (in_.peek() != c || in_.at_end()) return fail(expected(kind));
    in_.advance();
    return skip_space();
  }

  // Skips white space, line comments and (nested) block comments.
  Status skip_space() {
    while (!in_.at_end()) {
      size_t length;
      // Decoding a whole code point lets multi-byte white space such as U+2028 be skipped by its
      // byte length; the `/` checks use plain bytes.
      const char32_t c = in_.peek_code_point(&length);
      if (is_white_space(c)) {
        in_.advance(length);
      } else if (in_.peek() == '/' && in_.peek(1) == '/') {
        while (!in_.at_end() && in_.peek() != '\n') in_.advance();
      } else if (in_.peek() == '/' && in_.peek(1) == '*') {
        const size_t start = in_.offset();
        in_.advance(2);
        size_t open = 1;
        while (open > 0) {
          if (in_.at_end()) return fail(in_.error_at("unterminated comment", start));
          if (in_.consume("/*")) {
            ++open;
          } else if (in_.consume("*/")) {
            --open;
          } else {
            in_.advance();
          }
        }
      } else {
        // Any other character ends the skip. A line comment stops before its `\n`, which the next
        // pass skips as white space.
        break;
      }
    }
    return {};
  }

  // An identifier, raw (`r#type`) or not; empty when there is none at the cursor.
  std::string_view read_identifier() {
    const size_t start = in_.offset();
    size_t begin = start;
    // `r#` counts as raw only if an identifier start follows, so `r#"` is left to the raw-string
    // reader. The returned name excludes the `r#`: `r#type` gives `type`.
    if (in_.peek() == 'r' && in_.peek(1) == '#' && is_ident_start(in_.peek(2))) {
      begin = start + 2;
    } else if (!is_ident_start(in_.peek())) {
      // Nothing is consumed when there is no identifier, so callers can test for one and carry on.
      return {};
    }
    in_.seek(begin);
    while (is_ident_char(in_.peek())) in_.advance();
    return in_.text().substr(begin, in_.offset() - begin);
  }

  // `#![enable(name, ...)]`: the extensions only change how typed data is mapped, which does not
  // apply to a plain tree, so they are checked for form and otherwise ignored.
  Status parse_attribute() {
    in_.advance();  // #
    if (Status s = skip_space(); !s) return s;
    if (Status s = expect('!', "expected `!`"); !s) return s;
    if (Status s = expect('[', "expected `[`"); !s) return s;
    // The name's start is kept so the error points at the name rather than past what was read.
    const size_t name = in_.offset();
    if (read_identifier() != "enable") {
      in_.seek(name);
      return fail(expected("expected `enable`"));
    }
    if (Status s = skip_space(); !s) return s;
    if (Status s = expect('(', "expected `(`"); !s) return s;
    // The loop may run zero times, so `enable()` is accepted, and a trailing comma before `)` is
    // accepted as well.
    while (in_.peek() != ')') {
      if (read_identifier().empty()) return fail(expected("expected extension name"));
      if (Status s = skip_space(); !s) return s;
      if (in_.peek() == ',') {
        if (Status s = expect(',', "expected `,`"); !s) return s;
      } else if (in_.peek() != ')') {
        return fail(expected("expected `,` or `)`"));
      }
    }
    if (Status s = expect(')', "expected `)`"); !s) return s;
    // No space is skipped after `]`; parse_document does that before the next attribute or the
    // value.
    if (in_.peek() != ']' || in_.at_end()) return fail(expected("expected `]`"));
    in_.advance();
    return {};
  }

  Result<ConfigValue> parse_value() {
    const char c = in_.peek();
    if (in_.at_end()) return fail(in_.error("unexpected end of input"));
    switch (c) {
      case '(':
        return parse_parenthesized(false);
      case '[':
        return parse_list();
      case '{':
        return parse_map();
      case '"':
        return text(parse_string());
      case '\'':
        return text(parse_char());
      default:
        break;
    }
    // A sign or a leading dot also starts a number, so `-inf`, `+NaN` and `.5` go to parse_number.
    // Bare `inf` and `NaN` are caught as identifiers below.
    if (is_digit(c) || c == '+' || c == '-' || c == '.') return parse_number();
    // `r"`, or `r#` not followed by an identifier start (as in `r#"`), opens a raw string.
    // `r#type` is a raw identifier and falls through.
    if (c == 'r' && (in_.peek(1) == '"' || (in_.peek(1) == '#' && !is_ident_start(in_.peek(2))))) {
      return text(parse_raw_string());
    }
    const size_t start = in_.offset();
    const std::string_view name = read_identifier();
    if (name.empty()) return fail(in_.error("expected value"));
    // A raw identifier is never a keyword, so `r#true` is the text "true", not a boolean.
    const bool raw = in_.text()[start] == 'r' && in_.text().substr(start, 2) == "r#";
    if (!raw) {
      if (name == "true") return make(true);
      if (name == "false") return make(false);
      if (name == "None") return make(std::monostate{});
      if (name == "inf") return make(std::numeric_limits<double>::infinity());
      if (name == "NaN") return make(std::numeric_limits<double>::quiet_NaN());
      if (name == "Some") return parse_some();
    }
    // The cursor is restored to just after the name when no `(` follows, so the value ends at its
    // name. parse_map relies on this: `{Info : 1}` gets the key "Info", not "Info ".
    const size_t after_name = in_.offset();
    if (Status s = skip_space(); !s) return fail(s.error());
    // Space between a name and its parenthesis is allowed, so `Point (x: 1)` is a struct.
    if (in_.peek() == '(') return parse_parenthesized(true);
    // A unit struct or enum variant: its name is the value.
    in_.seek(after_name);
    return make(std::string(name));
  }

  // Wraps a string reader's result as a text node and passes its error through.
  Result<ConfigValue> text(Result<std::string> s) const {
    if (!s) return fail(s.error());
    return make(std::move(*s));
  }

  Status enter(size_t start) {
    // depth_ is raised before the check, so it counts the bracket being opened, and the error
    // points at that bracket. Callers lower it only on success; on failure the parser is not used
    // again.
    if (++depth_ > kMaxNesting) return fail(in_.error_at("nesting too deep", start));
    return {};
  }

  Result<ConfigValue> parse_some() {
    // `Some(...)` counts as a level although it adds no node, so nested `Some` chains are bounded
    // by the same limit.
    if (Status s = enter(in_.offset()); !s) return fail(s.error());
    if (Status s = skip_space(); !s) return fail(s.error());
    if (Status s = expect('(', "expected `(`"); !s) return fail(s.error());
    Result<ConfigValue> value = parse_value();
    if (!value) return value;
    if (Status s = skip_space(); !s) return fail(s.error());
    // One trailing comma is allowed. A second item, as in `Some(1, 2)`, fails as "expected `)`".
    if (in_.peek() == ',') {
      if (Status s = expect(',', "expected `,`"); !s) return fail(s.error());
    }
    if (in_.peek() != ')' || in_.at_end()) return fail(expected("expected `)`"));
    in_.advance();
    // Some leaves no trace in the tree: `Some(3)` and `3` read alike.
    --depth_;
    return value;
  }

  // Whether a struct field (`name:`) follows; the cursor does not move.
  bool field_ahead() {
    const size_t start = in_.offset();
    // A field is an identifier, optional space and a single colon, so `a::` is not a field. A
    // skip_space failure counts as no field. read_identifier and skip_space both move the cursor,
    // hence the seek back.
    bool field = !read_identifier().empty() && skip_space().has_value() && in_.peek() == ':' &&
                 in_.peek(1) != ':';
    in_.seek(start);
    return field;
  }

  // `(...)` or `Name(...)`: a unit, a struct or a tuple.
  Result<ConfigValue> parse_parenthesized(bool named) {
    if (Status s = enter(in_.offset()); !s) return fail(s.error());
    in_.advance();  // (
    if (Status s = skip_space(); !s) return fail(s.error());
    if (in_.peek() == ')') {
      in_.advance();
      --depth_;
      // `()` is the unit; `Name()` a struct without fields.
      return named ? make(ConfigValue::Table{}) : make(std::monostate{});
    }
    // The first item decides the form for the whole group: `(a: 1, 2)` is read as fields and fails
    // at `2` with "expected field name". Any struct or tuple name is dropped; only the contents
    // reach the tree.
    Result<ConfigValue> value = field_ahead() ? parse_struct_fields() : parse_sequence(')');
    --depth_;
    return value;
  }

  Result<ConfigValue> parse_struct_fields() {
    ConfigValue::Table table;
    // The at_end half keeps the loop running at the end of the text, so a missing `)` surfaces as
    // "unexpected end of input" from the field-name check instead of passing for the close.
    while (in_.peek() != ')' || in_.at_end()) {
      const size_t at = in_.offset();
      const std::string_view name = read_identifier();
      if (name.empty()) return fail(expected("expected field name"));
      if (Status s = skip_space(); !s) return fail(s.error());
      if (Status s = expect(':', "expected `:`"); !s) return fail(s.error());
      Result<ConfigValue> value = parse_value();
      if (!value) return value;
      // A repeated name makes emplace fail, and the error is reported at the second name: `(a: 1,
      // a: 2)`.
      if (!table.emplace(std::string(name), std::move(*value)).second) {
        return fail(in_.error_at("duplicate field", at));
      }
      if (Status s = after_item(')', "expected `,` or `)`"); !s) return fail(s.error());
    }
    // Steps over the `)` that ended the loop; after_item has already skipped the space before it.
    in_.advance();
    return make(std::move(table));
  }

  // Items up to `close`, as a list (tuples and lists).
  Result<ConfigValue> parse_sequence(char close) {
    ConfigValue::List list;
    // As in parse_struct_fields, the end of the text never passes for `close`; parse_value then
    // reports "unexpected end of input".
    while (in_.peek() != close || in_.at_end()) {
      Result<ConfigValue> value = parse_value();
      if (!value) return value;
      list.push_back(std::move(*value));
      if (Status s =
              after_item(close, close == ')' ? "expected `,` or `)`" : "expected `,` or `]`");
          !s) {
        return fail(s.error());
      }
    }
    in_.advance();
    return make(std::move(list));
  }

  // After an item: a comma (possibly trailing) or the closing bracket.
  Status after_item(char close, std::string_view kind) {
    if (Status s = skip_space(); !s) return s;
    // A comma may be followed directly by the close, so `[1, 2,]` is a two-item list. A missing
    // comma, as in `[1 2]`, fails below at the `2`.
    if (in_.peek() == ',') {
      in_.advance();
      return skip_space();
    }
    // The close is only checked, not consumed; the caller's loop sees it and steps over it.
    if (in_.peek() != close || in_.at_end()) return fail(expected(kind));
    return {};
  }

  Result<ConfigValue> parse_list() {
    if (Status s = enter(in_.offset()); !s) return fail(s.error());
    in_.advance();  // [
    if (Status s = skip_space(); !s) return fail(s.error());
    Result<ConfigValue> value = parse_sequence(']');
    // parse_sequence has already consumed the `]`.
    --depth_;
    return value;
  }

  Result<ConfigValue> parse_map() {
    if (Status s = enter(in_.offset()); !s) return fail(s.error());
    in_.advance();  // {
    if (Status s = skip_space(); !s) return fail(s.error());
    ConfigValue::Table table;
    while (in_.peek() != '}' || in_.at_end()) {
      // `at` marks the key's start, both for the duplicate error and for slicing the key's written
      // text. Values stop right after themselves, so the slice has no trailing space: `{0x1F: a}`
      // gives the key "0x1F" and `{[1, 2]: a}` gives "[1, 2]".
      const size_t at = in_.offset();
      Result<ConfigValue> key = parse_value();
      if (!key) return key;
      // Text keys are their text; any other key is named as it is written.
      std::string name = std::holds_alternative<std::string>(key->data)
                             ? std::get<std::string>(std::move(key->data))
                             : std::string(in_.text().substr(at, in_.offset() - at));
      if (Status s = skip_space(); !s) return fail(s.error());
      if (Status s = expect(':', "expected `:`"); !s) return fail(s.error());
      Result<ConfigValue> value = parse_value();
      if (!value) return value;
      // Text keys and written keys share one namespace, so `{1: a, "1": b}` and `{"a": 1, 'a': 2}`
      // both fail as duplicate keys.
      if (!table.emplace(std::move(name), std::move(*value)).second) {
        return fail(in_.error_at("duplicate key", at));
      }
      if (Status s = after_item('}', "expected `,` or `}`"); !s) return fail(s.error());
    }
    in_.advance();
    --depth_;
    return make(std::move(table));
  }

  // `count` hexadecimal digits at the cursor, consumed.
  std::optional<char32_t> read_hex(int count) {
    // Four digits at most fit easily in char32_t. Digits are consumed as they are read, so on
    // failure the cursor is left inside the sequence and the caller reports its own position.
    char32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const int digit = hex_digit_value(in_.peek());
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
      in_.advance();
    }
    return value;
  }

  // One escape sequence after a backslash (at `at`), appended to `out`. `in_string` allows the
  // line continuation of strings.
  Status parse_escape(std::string& out, size_t at, bool in_string) {
    in_.advance();  // backslash
    const char c = in_.peek();
    // A backslash at the very end is an unterminated string; `at` is the backslash, not the
    // opening quote.
    if (in_.at_end()) return fail(in_.error_at("unterminated string", at));
    in_.advance();
    switch (c) {
      case '\\':
        out += '\\';
        return {};
      case '"':
        out += '"';
        return {};
      case '\'':
        out += '\'';
        return {};
      case '/':
        out += '/';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case '0':
        out += '\0';
        return {};
      case 'x': {
        const std::optional<char32_t> value = read_hex(2);
        // Only ASCII is accepted, so the single byte appended stays valid UTF-8: `\x41` gives `A`,
        // and anything above `\x7F` is an invalid escape.
        if (!value || *value > 0x7F) return fail(in_.error_at("invalid escape", at));
        out += static_cast<char>(*value);
        return {};
      }
      case 'u':
        return parse_unicode_escape(out, at);
      case '\r':
      case '\n':
        // A continuation is a backslash before `\n` or `\r\n`. A lone `\r`, or any line break in a
        // char literal, falls through to the invalid-escape error.
        if (in_string && (c == '\n' || in_.consume("\n"))) {
          // A line continuation: the line break and the next line's indentation disappear.
          while (in_.peek() == ' ' || in_.peek() == '\t' || in_.peek() == '\n' ||
                 in_.peek() == '\r') {
            in_.advance();
          }
          return {};
        }
        break;
      default:
        break;
    }
    // Unknown letters such as `\q` also end here, reported at the backslash.
    return fail(in_.error_at("invalid escape", at));
  }

  // `\u{1F600}` (one to six digits) or `\uXXXX`, where a surrogate pair spells one character.
  Status parse_unicode_escape(std::string& out, size_t at) {
    char32_t value = 0;
    if (in_.consume("{")) {
      int digits = 0;
      while (in_.peek() != '}') {
        const int digit = hex_digit_value(in_.peek());
        if (in_.peek() == '_' && digits > 0) {
          in_.advance();
          continue;
        }
        if (digit < 0 || ++digits > 6) return fail(in_.error_at("invalid unicode escape", at));
        value = value * 16 + static_cast<char32_t>(digit);
        in_.advance();
      }
      in_.advance();  // }
      // Values above U+10FFFF and surrogates are not characters, so they are rejected before
      // encoding.
      if (digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return fail(in_.error_at("invalid unicode escape", at));
      }
    } else {
      const std::optional<char32_t> high = read_hex(4);
      if (!high) return fail(in_.error_at("invalid unicode escape", at));
      value = *high;
      // A low surrogate may only follow a high one.
      if (value >= 0xDC00 && value <= 0xDFFF) {
        return fail(in_.error_at("unpaired surrogate in unicode escape", at));
      }
      if (value >= 0xD800 && value <= 0xDBFF) {
        std::optional<char32_t> low;
        if (in_.consume("\\u")) low = read_hex(4);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
          return fail(in_.error_at("unpaired surrogate in unicode escape", at));
        }
        value = 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
      }
    }
    append_utf8(out, value);
    return {};
  }

  Result<std::string> parse_string() {
    const size_t start = in_.offset();
    in_.advance();  // "
    std::string out;
    while (true) {
      // The error points at the opening quote.
      if (in_.at_end()) return fail(in_.error_at("unterminated string", start));
      const char c = in_.peek();
      if (c == '"') {
        in_.advance();
        return out;
      }
      if (c == '\\') {
        if (Status s = parse_escape(out, in_.offset(), true); !s) return fail(s.error());
        continue;
      }
      // Unescaped bytes are copied in one run up to the next quote or backslash, and raw line
      // breaks are kept. UTF-8 was already checked in parse_document, so the bytes need no
      // decoding here.
      const size_t run = in_.offset();
      while (!in_.at_end() && in_.peek() != '"' && in_.peek() != '\\') in_.advance();
      out.append(in_.text().substr(run, in_.offset() - run));
    }
  }

  // `r"..."`, `r#"..."#`, ...: no escapes; it ends at a quote followed by as many `#`.
  Result<std::string> parse_raw_string() {
    const size_t start = in_.offset();
    in_.advance();  // r
    size_t hashes = 0;
    while (in_.peek() == '#') {
      ++hashes;
      in_.advance();
    }
    // `r##x` fails here, since the hashes must be followed by a quote.
    if (in_.peek() != '"') return fail(expected("expected `\"`"));
    in_.advance();
    const size_t content = in_.offset();
    const std::string_view doc = in_.text();
    // Each quote is tried as the end and closes only when at least `hashes` `#` follow it. In
    // `r##"a"#b"##` the first inner quote is followed by only one `#`, so the text is `a"#b`.
    for (size_t quote = doc.find('"', content); quote != std::string_view::npos;
         quote = doc.find('"', quote + 1)) {
      size_t n = 0;
      while (n < hashes && quote + 1 + n < doc.size() && doc[quote + 1 + n] == '#') ++n;
      if (n == hashes) {
        in_.seek(quote + 1 + hashes);
        // No escapes are processed; the bytes between the quotes are taken as written.
        return std::string(doc.substr(content, quote - content));
      }
    }
    return fail(in_.error_at("unterminated string", start));
  }

  // `'c'`: exactly one character, which may be an escape.
  Result<std::string> parse_char() {
    const size_t start = in_.offset();
    in_.advance();  // '
    std::string out;
    if (in_.peek() == '\\') {
      // The escape is read with in_string false, so a line continuation is an invalid escape here.
      if (Status s = parse_escape(out, in_.offset(), false); !s) return fail(s.error());
    } else if (in_.peek() != '\'' && !in_.at_end()) {
      size_t length;
      // The code point is decoded only for its byte length, so a multi-byte character such as
      // `'é'` is copied whole.
      in_.peek_code_point(&length);
      out.append(in_.text().substr(in_.offset(), length));
      in_.advance(length);
    } else {
      return fail(in_.error_at("invalid character literal", start));
    }
    // A second character, as in `'ab'`, fails here with the position of the opening quote.
    if (in_.peek() != '\'' || in_.at_end()) {
      return fail(in_.error_at("invalid character literal", start));
    }
    in_.advance();
    return out;
  }

  // Digits of `base` with `_` separators after the first digit (or right after a base prefix
  // when `prefixed`), appended to `digits` without the separators.
  void read_digits(int base, bool prefixed, std::string& digits) {
    // `any` records whether a digit has been read. A `_` is accepted only after a digit, or at
    // once after a base prefix, so `1_000` gives "1000" and `0x_FF` gives "FF".
    bool any = false;
    while (true) {
      const char c = in_.peek();
      const int value = hex_digit_value(c);
      // hex_digit_value rates letters too, so `value < base` keeps `a` out of decimals and `2` out
      // of binary. The caller then rejects what is left as an identifier character, so `0b102` is
      // invalid.
      if (value >= 0 && value < base) {
        digits += c;
        any = true;
      } else if (c != '_' || !(any || prefixed) || in_.at_end()) {
        return;
      }
      in_.advance();
    }
  }

  Result<ConfigValue> parse_number() {
    const size_t start = in_.offset();
    bool negative = false;
    if (in_.peek() == '+' || in_.peek() == '-') {
      // The sign is kept apart from the digits and handed to integer() as `negative`.
      negative = in_.peek() == '-';
      in_.advance();
    }
    // An identifier character right after the word, as in `infinity`, makes the number invalid.
    if (in_.consume("inf") || in_.consume("NaN")) {
      if (is_ident_char(in_.peek())) return fail(in_.error_at("invalid number", start));
      // Both words are three letters long, and only `NaN` ends in `N`. The sign is dropped for
      // NaN, so `-NaN` gives a plain quiet NaN.
      if (in_.text()[in_.offset() - 1] == 'N')
        return make(std::numeric_limits<double>::quiet_NaN());
      const double inf = std::numeric_limits<double>::infinity();
      return make(negative ? -inf : inf);
    }
    int base = 0;
    // Prefixes are lowercase only, so `0X1F` reads the `0` and then fails as an invalid number at
    // the `X`.
    if (in_.peek() == '0' && in_.peek(1) == 'x') base = 16;
    if (in_.peek() == '0' && in_.peek(1) == 'o') base = 8;
    if (in_.peek() == '0' && in_.peek(1) == 'b') base = 2;
    if (base != 0) {
      in_.advance(2);
      std::string digits;
      read_digits(base, true, digits);
      // A prefix needs at least one digit, and nothing identifier-like may follow it, so `0x` and
      // `0xFG` both fail.
      if (digits.empty() || is_ident_char(in_.peek())) {
        return fail(in_.error_at("invalid number", start));
      }
      return integer(digits, base, negative, start);
    }

    // `literal` is rebuilt without `_` separators for the decimal reader. int_begin skips the
    // sign, so the integer path gets digits only.
    std::string literal = negative ? "-" : "";
    const size_t int_begin = literal.size();
    read_digits(10, false, literal);
    const size_t int_digits = literal.size() - int_begin;
    bool is_float = false;
    if (in_.peek() == '.') {
      is_float = true;
      literal += '.';
      in_.advance();
      read_digits(10, false, literal);
    }
    // Fails when neither side of an optional dot has a digit: `-` leaves "-" and `.` leaves ".",
    // each as long as int_begin plus the dot. `.5` and `5.` pass this check.
    if (literal.size() == int_begin + (is_float ? 1 : 0)) {
      return fail(in_.error_at("invalid number", start));  // No digit at all.
    }
    // An exponent makes the literal a float even without a dot, so `1e2` is a double. The exponent
    // needs digits after its optional sign, so `1e` and `1e+` fail.
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      is_float = true;
      literal += 'e';
      in_.advance();
      if (in_.peek() == '+' || in_.peek() == '-') {
        literal += in_.peek();
        in_.advance();
      }
      const size_t exponent = literal.size();
      read_digits(10, false, literal);
      if (literal.size() == exponent) return fail(in_.error_at("invalid number", start));
    }
    // A trailing letter, as in `12a` or `1.5x`, makes the whole literal invalid.
    if (is_ident_char(in_.peek())) return fail(in_.error_at("invalid number", start));
    if (!is_float)
      return integer(std::string_view(literal).substr(int_begin, int_digits), 10, negative, start);
    const std::optional<double> value = decimal_value(literal);
    // When decimal_value yields nothing, the error is "number out of range", reported at the start
    // of the literal.
    if (!value) return fail(in_.error_at("number out of range", start));
    return make(*value);
  }

  Result<ConfigValue> integer(std::string_view digits, int base, bool negative, size_t start) {
    // integer_value picks the integer type of the result; when it yields nothing, the error is
    // "number out of range".
    std::optional<ConfigValue::Data> value = integer_value(digits, base, negative);
    if (!value) return fail(in_.error_at("number out of range", start));
    return make(std::move(*value));
  }

  // A single cursor over the whole document, shared by all readers; the offsets taken from it
  // index the original text.
  TextCursor in_;
  const std::string& origin_;
  // Current bracket nesting, compared with kMaxNesting in enter.
  size_t depth_ = 0;
};

}  // namespace

Result<ConfigValue> parse_ron_config(std::string_view text, const std::string& origin) {
  // A fresh parser for each call, so depth_ starts at zero and no state carries over between
  // documents.
  return RonParser(text, origin).parse_document();
}

}  // namespace zentrik::config
