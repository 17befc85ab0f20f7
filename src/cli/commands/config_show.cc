#include "cli/commands/config_show.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "cli/commands/commands.h"
#include "cli/config_file.h"
#include "cli/config_text.h"
#include "common/base/console.h"
#include "common/base/file_io.h"
#include "common/base/process.h"
#include "common/base/utf8.h"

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

}  // namespace

std::string render_config(std::string_view text) {
  std::string out;
  bool hiding_value = false;  // inside the value of a masked line, which may span lines
  for (const config_text::Line& split : config_text::split_lines(text)) {
    std::string_view line = split.text;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (split.continued && hiding_value) continue;
    hiding_value = false;
    const std::string_view t = trim(line);
    if (t.starts_with('#')) {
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
