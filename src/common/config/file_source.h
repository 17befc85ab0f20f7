// The configuration file as a layer: which file beside the base path is read, with which format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/error.h"
#include "common/config/config_value.h"

namespace zentrik::config {

// A file format: its extensions, tried in order, and its parser. A parser turns the whole text
// into a tree whose values carry `origin`, or fails with its own message (without the path).
struct FileFormat {
  std::string_view name;
  Result<ConfigValue> (*parse)(std::string_view text, const std::string& origin);
};

// The format read for a file extension (without the dot), or null for one that is not known.
const FileFormat* format_for_extension(std::string_view extension);

// The extensions tried beside the base path, in order: toml, json, yaml, yml, ini, ron, json5.
const std::vector<std::string_view>& config_extensions();

// `file` as messages show it: relative to `cwd` when it has a relative form, else as given.
std::string display_path(const std::filesystem::path& file, const std::filesystem::path& cwd);

// The layer of the first regular file `base_path` + "." + extension that exists, parsed with
// its extension's format; a relative base path is taken from `cwd`. None when no such file
// exists or the first one cannot be read as UTF-8 text. A document that is null (empty YAML) is
// an empty table. Fails when the file does not parse ("{parser message} in {display path}") or
// its top level is not a table ("invalid type: {found}, expected a map in {display path}").
Result<std::optional<ConfigValue>> read_file_layer(const std::filesystem::path& base_path,
                                                   const std::filesystem::path& cwd);

}  // namespace zentrik::config
