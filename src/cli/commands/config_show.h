// `--config` and `--config edit`: config.toml shown with the API key masked, or opened in an
// editor. Both work on the file as it lies on disk, never on the loaded configuration.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The display of config.toml's text, one output line per line of the file: comments dimmed,
// table headers cyan bold, a line that sets the API key replaced by `api_key = "****"` in yellow
// (the lines that continue its value are left out), every other line as it is. A line is taken
// to set the key when it names api_key and holds a quote, or when, the text being valid TOML, it
// holds part of the value that the loader reads as sender.api_key.
std::string render_config(std::string_view text);

// The heading and the rendered file at `path`; fails with "Impossible de lire {path}" over the
// read error, before anything is printed.
Status show_config(const std::filesystem::path& path);

// Opens `path` in the program named by `editor` when it is given (its value is a program name,
// not a command line), else with `open -t`; waits for it. Fails only when the program cannot be
// started, with the system's error.
Status edit_config(const std::filesystem::path& path, const char* editor);

}  // namespace zentrik
