/*
 * Reads a key's value text by parsing it as a one-key TOML document and converting the result.
 * Also writes strings back as TOML basic strings.
 */
#include "cli/config_text/toml_value_text.h"

#include <fmt/format.h>

#include "common/base/utf8.h"
#include "common/config/formats/toml_document.h"

namespace zentrik::config_text {

namespace {

// The value as TOML reads it after a key, or nothing when it does not parse.
std::optional<toml::table> parse_value(std::string_view value) {
  // The value is parsed behind a key "v". A trailing comment is therefore accepted, while an empty
  // value or extra tokens make the document fail to parse.
  auto table = config::parse_toml_document("v =" + std::string(value));
  if (!table) return std::nullopt;
  return std::move(*table);
}

}  // namespace

std::optional<bool> read_bool_value(std::string_view value) {
  const auto table = parse_value(value);
  if (!table) return std::nullopt;
  const toml::node* node = table->get("v");
  if (node == nullptr) return std::nullopt;
  if (const auto* b = node->as_boolean()) return b->get();
  // Numbers become true unless they are zero, so 2 and -1.5 give true and 0.0 gives false.
  if (const auto* i = node->as_integer()) return i->get() != 0;
  if (const auto* f = node->as_floating_point()) return f->get() != 0.0;
  if (const auto* s = node->as_string()) {
    std::string word = s->get();
    // Strings are compared in lower case against the fixed words. Any other string, an array or
    // any other type gives nothing.
    word = ascii_lower(word);
    if (word == "true" || word == "1" || word == "on" || word == "yes") return true;
    if (word == "false" || word == "0" || word == "off" || word == "no") return false;
  }
  return std::nullopt;
}

std::optional<std::string> read_string_value(std::string_view value) {
  const auto table = parse_value(value);
  if (!table) return std::nullopt;
  if (const auto* s = table->get_as<std::string>("v")) return s->get();
  return std::nullopt;
}

std::string quote_basic_string(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace zentrik::config_text
