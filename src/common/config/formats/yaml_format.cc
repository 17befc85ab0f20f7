#include "common/config/formats/yaml_format.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "common/base/decimal.h"
#include "common/base/utf8.h"
#include "common/config/config_tree.h"

namespace zentrik::config {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

bool all_of(std::string_view text, bool (*pred)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<uint64_t> parse_unsigned(std::string_view digits, int base) {
  uint64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

// An integer in the tree's representation: signed when it fits, else unsigned; none when it
// does not fit 64 bits at all.
std::optional<ConfigValue::Data> integer(bool negative, uint64_t magnitude) {
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kMinMagnitude) return std::nullopt;
    if (magnitude == kMinMagnitude) return ConfigValue::Data(INT64_MIN);
    return ConfigValue::Data(-static_cast<int64_t>(magnitude));
  }
  if (magnitude <= static_cast<uint64_t>(INT64_MAX)) {
    return ConfigValue::Data(static_cast<int64_t>(magnitude));
  }
  return ConfigValue::Data(magnitude);
}

std::optional<ConfigValue::Data> resolve(const std::string& s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") {
    return ConfigValue::Data(std::monostate{});
  }
  if (s == "true" || s == "True" || s == "TRUE") return ConfigValue::Data(true);
  if (s == "false" || s == "False" || s == "FALSE") return ConfigValue::Data(false);
  std::string_view v = s;
  if (v.size() > 2 && v.starts_with("0o") && all_of(v.substr(2), is_octal)) {
    if (auto n = parse_unsigned(v.substr(2), 8)) return integer(false, *n);
    return std::nullopt;
  }
  if (v.size() > 2 && v.starts_with("0x") && all_of(v.substr(2), is_hex)) {
    if (auto n = parse_unsigned(v.substr(2), 16)) return integer(false, *n);
    return std::nullopt;
  }
  const bool negative = v.starts_with('-');
  const std::string_view unsigned_part = (negative || v.starts_with('+')) ? v.substr(1) : v;
  if (all_of(unsigned_part, is_digit)) {
    if (auto n = parse_unsigned(unsigned_part, 10)) return integer(negative, *n);
    return std::nullopt;
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    return ConfigValue::Data(negative ? -HUGE_VAL : HUGE_VAL);
  }
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return ConfigValue::Data(NAN);
  if (is_core_float(v)) {
    // Out-of-range magnitudes read as infinity or zero, as the core schema has them.
    if (auto number = parse_decimal_double(v.starts_with('+') ? v.substr(1) : v)) {
      return ConfigValue::Data(*number);
    }
  }
  return std::nullopt;
}

// Why building the tree stopped; thrown out of the parser's callbacks and caught in
// parse_yaml_config, so it never leaves this file.
struct YamlStop {
  YAML::Mark mark;
  std::string message;
};

// Builds the configuration tree from the parser's events. Aliases are copies of the anchored
// value, so the builder counts the bytes of every value it makes: a small file of nested aliases,
// or of one long string aliased many times, could otherwise expand into gigabytes.
class TreeBuilder : public YAML::EventHandler {
 public:
  TreeBuilder(const std::string& origin, size_t budget) : origin_(origin), budget_(budget) {}

  // The document's root, once the document has ended.
  ConfigValue take_root() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark& mark) override { mark_ = mark; }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    mark_ = mark;
    if (awaiting_key()) return skip_key();
    complete(ConfigValue{std::monostate{}, origin_}, anchor, 1);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    mark_ = mark;
    if (awaiting_key()) return skip_key();
    const auto it = anchors_.find(anchor);
    if (it == anchors_.end()) stop("an alias refers to the node that contains it");
    spend(it->second.size);
    complete(it->second.value, 0, it->second.size);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    mark_ = mark;
    if (!is_valid_utf8(value)) stop("invalid UTF-8 in a scalar");
    const size_t size = value.size() + 1;
    if (awaiting_key()) {
      spend(value.size());
      frames_.back().key = value;
      if (anchor != 0) anchors_[anchor] = {ConfigValue{value, origin_}, size};
      return;
    }
    spend(size);
    if (tag == "!" || tag == kStrTag) {
      complete(ConfigValue{value, origin_}, anchor, size);
    } else {
      complete(resolve_yaml_plain_scalar(value, origin_), anchor, size);
    }
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, ConfigValue{ConfigValue::List{}, origin_}, anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, make_table(origin_), anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  // A sequence or mapping being read. In a mapping, `key` holds the pending entry's key; a key
  // that is not a scalar cannot name a configuration key, so its entry is read and left out.
  struct Frame {
    ConfigValue value;
    YAML::anchor_t anchor = 0;
    size_t size = 1;
    std::optional<std::string> key;
    bool skip_entry = false;
    bool is_key = false;  // this collection is itself a mapping key
  };

  struct Anchored {
    ConfigValue value;
    size_t size = 0;
  };

  [[noreturn]] void stop(std::string message) { throw YamlStop{mark_, std::move(message)}; }

  void spend(size_t values) {
    if (values > budget_ - std::min(count_, budget_)) {
      stop(fmt::format("the document expands to more than {} bytes through its aliases", budget_));
    }
    count_ += values;
  }

  bool awaiting_key() const {
    return !frames_.empty() && frames_.back().value.is_table() && !frames_.back().key &&
           !frames_.back().skip_entry;
  }

  void skip_key() { frames_.back().skip_entry = true; }

  void open(const YAML::Mark& mark, ConfigValue value, YAML::anchor_t anchor) {
    mark_ = mark;
    if (frames_.size() >= kMaxNesting) {
      stop(fmt::format("mappings and sequences nested deeper than {} levels", kMaxNesting));
    }
    spend(1);
    const bool is_key = awaiting_key();
    if (is_key) skip_key();
    frames_.push_back(Frame{std::move(value), anchor, 1, std::nullopt, false, is_key});
  }

  void close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.is_key) return;  // a complex key: its entry is left out
    complete(std::move(frame.value), frame.anchor, frame.size);
  }

  // A finished value of `size` values: remembered under its anchor, then placed in its parent.
  void complete(ConfigValue value, YAML::anchor_t anchor, size_t size) {
    if (anchor != 0) anchors_[anchor] = {value, size};
    if (frames_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& parent = frames_.back();
    parent.size += size;
    if (auto* list = std::get_if<ConfigValue::List>(&parent.value.data)) {
      list->push_back(std::move(value));
      return;
    }
    if (parent.key) {
      parent.size += parent.key->size();
      (*parent.value.as_table())[*parent.key] = std::move(value);
    }
    parent.key.reset();
    parent.skip_entry = false;
  }

  const std::string& origin_;
  const size_t budget_;
  size_t count_ = 0;
  YAML::Mark mark_;
  std::vector<Frame> frames_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  ConfigValue root_;
};

// Stops the parser as soon as a further document begins.
class SecondDocument : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark& mark) override { throw YamlStop{mark, {}}; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

std::string error_at(const YAML::Mark& mark, std::string_view message) {
  if (mark.is_null()) return fmt::format("YAML parse error: {}", message);
  return fmt::format("YAML parse error at line {}, column {}: {}", mark.line + 1, mark.column + 1,
                     message);
}

}  // namespace

ConfigValue resolve_yaml_plain_scalar(const std::string& text, const std::string& origin) {
  if (auto data = resolve(text)) return ConfigValue{std::move(*data), origin};
  return ConfigValue{text, origin};
}

Result<ConfigValue> parse_yaml_config(std::string_view text, const std::string& origin) {
  const std::string owned(text);
  try {
    std::istringstream stream(owned);
    YAML::Parser parser(stream);
    // Without aliases the budget never refuses a document; with them, the expansion stays
    // linear in the file's size.
    TreeBuilder builder(origin, yaml_expansion_budget(text.size()));
    if (!parser.HandleNextDocument(builder)) return ConfigValue{std::monostate{}, origin};
    ConfigValue root = builder.take_root();
    // The documents are read one by one rather than all at once: this parser can be left on a
    // token that no rule consumes (a "," outside brackets), and then it keeps reporting empty
    // documents at that token for ever.
    try {
      SecondDocument second;
      if (parser.HandleNextDocument(second)) {
        return fail("YAML parse error: a further document without content");
      }
    } catch (const YamlStop& stop) {
      const bool marked =
          stop.mark.pos >= 0 && owned.compare(static_cast<size_t>(stop.mark.pos), 3, "---") == 0;
      return fail(error_at(stop.mark, marked ? "the file holds more than one document"
                                             : "unexpected content after the document"));
    }
    return root;
  } catch (const YamlStop& stop) {
    return fail(error_at(stop.mark, stop.message));
  } catch (const YAML::Exception& error) {
    return fail(error_at(error.mark, error.msg));
  } catch (const std::exception& error) {
    return fail(fmt::format("YAML parse error: {}", error.what()));
  }
}

}  // namespace zentrik::config
