#include "cli/commands/config_show.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/config_file.h"
#include "cli/config_text/toml_lines.h"
#include "common/base/console.h"
#include "common/base/file_io.h"
#include "common/base/process.h"
#include "common/base/utf8.h"
#include "common/config/formats/toml_document.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// Whether the line gives the API key a value: it names api_key and holds a quote (a basic or a
// literal string), or it is a key line whose last key part is api_key, in any letter case, with
// something after the "=" (a number is a key too: the loader turns it into text).
bool sets_api_key(std::string_view trimmed) {
  if (trimmed.find("api_key") != std::string_view::npos &&
      trimmed.find_first_of("\"'") != std::string_view::npos) {
    return true;
  }
  const config_text::LineInfo info = config_text::classify_line(trimmed);
  if (info.kind != config_text::LineKind::kKeyValue) return false;
  const std::string_view key = info.key;
  if (key != "api_key" && !key.ends_with(".api_key")) return false;
  const std::string_view value = trim(info.value);
  return !value.empty() && value.front() != '#';
}

// The lines (numbered from 1) that hold part of a value the loader reads as sender.api_key, found
// by the TOML reader, which keeps where each value lies; this catches what the line rule cannot
// see: an inline table (`sender = { api_key = 1 }`), an escaped key name, a multi-line string.
// None when the text does not parse: the line rule alone then applies.
enum class KeyLine : uint8_t { kNone, kFirst, kContinued };
std::vector<KeyLine> api_key_lines(std::string_view text) {
  std::vector<KeyLine> lines;
  auto document = config::parse_toml_document(text);
  if (!document) return lines;
  const auto mark = [&](const toml::node& value) {
    const auto& where = value.source();
    if (where.end.line >= lines.size()) lines.resize(where.end.line + 1, KeyLine::kNone);
    if (lines[where.begin.line] == KeyLine::kNone) lines[where.begin.line] = KeyLine::kFirst;
    for (auto line = where.begin.line + 1; line <= where.end.line; ++line) {
      lines[line] = KeyLine::kContinued;
    }
  };
  // The loader matches names without regard to letter case.
  for (auto&& [name, section] : *document) {
    const toml::table* sender = section.as_table();
    if (sender == nullptr || ascii_lower(name.str()) != "sender") continue;
    for (auto&& [key, value] : *sender) {
      if (!value.is_table() && ascii_lower(key.str()) == "api_key") mark(value);
    }
  }
  return lines;
}

}  // namespace

std::string render_config(std::string_view text) {
  std::string out;
  const std::vector<KeyLine> key_lines = api_key_lines(text);
  bool hiding_value = false;  // inside the value of a masked line, which may span lines
  size_t number = 0;
  for (const config_text::Line& split : config_text::split_lines(text)) {
    ++number;
    std::string_view line = split.text;
    // The line feed and one carriage return before it are gone already; a last line without a
    // line feed loses its one carriage return here.
    if (line.data() + line.size() == text.data() + text.size() && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    const KeyLine key_line = number < key_lines.size() ? key_lines[number] : KeyLine::kNone;
    const bool holds_key = key_line != KeyLine::kNone;
    if ((split.continued || key_line == KeyLine::kContinued) && hiding_value) continue;
    hiding_value = false;
    const std::string_view t = trim(line);
    if (holds_key) {
      out += paint(style::yellow, "api_key = \"****\"");
      hiding_value = true;
    } else if (t.starts_with('#')) {
      out += paint(style::dim, line);
    } else if (t.starts_with('[')) {
      out += paint(style::bold_cyan, line);
    } else if (sets_api_key(t)) {
      out += paint(style::yellow, "api_key = \"****\"");
      hiding_value = true;
    } else {
      out += line;
    }
    out += '\n';
  }
  return out;
}

Status show_config(const fs::path& path) {
  auto text = read_file_utf8(path);
  if (!text) return fail(std::move(text.error()).context("Impossible de lire " + path.string()));
  fmt::print("{} {}\n\n", paint(style::bold_cyan, "Configuration:"),
             paint(style::dim, path.string()));
  const std::string rendered = render_config(*text);
  std::fwrite(rendered.data(), 1, rendered.size(), stdout);
  return {};
}

Status edit_config(const fs::path& path, const char* editor) {
  Result<ExitStatus> ran;
  if (editor != nullptr && is_valid_utf8(editor)) {
    fmt::print("Opening {} via $EDITOR ({})...\n", path.string(), editor);
    ran = run_inherited(editor, {path.string()});
  } else {
    fmt::print("Opening {} in the default text editor...\n", path.string());
    ran = run_inherited("open", {"-t", path.string()});
  }
  // The editor's own exit status is its business.
  if (!ran) return fail(ran.error());
  return {};
}

Status cmd_config_show() { return show_config(config_path()); }

Status cmd_config_edit() { return edit_config(config_path(), std::getenv("EDITOR")); }

}  // namespace zentrik
