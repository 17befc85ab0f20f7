#include "common/base/fast_json.h"

#include <algorithm>

#include "common/base/json_reader.h"

namespace zentrik {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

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
    if (parser_.allocate(kKeptCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
      return fail("out of memory");
    }
  } else if (parser_.max_depth() != kMaxJsonDepth || parser_.capacity() < text.size()) {
    if (parser_.allocate(std::max(text.size(), size_t{4096}), kMaxJsonDepth) != simdjson::SUCCESS) {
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
  if (!keys_unique(root)) return fail("duplicate key");
  return root;
}

// Walks the document; the depth is bounded by kMaxJsonDepth, which the parser enforced.
bool FastJsonParser::keys_unique(element value) {
  switch (value.type()) {
    case element_type::OBJECT: {
      const auto object = value.get_object().value_unsafe();
      const size_t first = keys_.size();
      for (const auto field : object) keys_.push_back(field.key);
      if (has_repeat(keys_.begin() + static_cast<std::ptrdiff_t>(first), keys_.end())) {
        return false;
      }
      keys_.resize(first);
      for (const auto field : object) {
        if (!keys_unique(field.value)) return false;
      }
      return true;
    }
    case element_type::ARRAY:
      for (const element item : value.get_array().value_unsafe()) {
        if (!keys_unique(item)) return false;
      }
      return true;
    default:
      return true;
  }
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
      for (const auto field : value.get_object().value_unsafe()) {
        out[std::string(field.key)] = to_nlohmann(field.value);
      }
      return out;
    }
    case element_type::ARRAY: {
      nlohmann::json out = nlohmann::json::array();
      for (const element item : value.get_array().value_unsafe()) {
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
