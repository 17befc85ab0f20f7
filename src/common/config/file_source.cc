/*
 * Reads the configuration file as a layer: for each known extension in order, it checks whether
 * base path + "." + extension is a regular file, and the first one found is read and parsed with
 * that extension's parser. Parse errors get the file's display path appended, a null document
 * becomes an empty table, and any other non-table top level is refused. Every extension in
 * config_extensions must have an entry in format_for_extension, because the format found there is
 * used without a null check.
 */
#include "common/config/file_source.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "common/base/file_io.h"
#include "common/config/config_tree.h"
#include "common/config/formats/ini_format.h"
#include "common/config/formats/json5_format.h"
#include "common/config/formats/json_format.h"
#include "common/config/formats/ron_format.h"
#include "common/config/formats/toml_format.h"
#include "common/config/formats/yaml_format.h"

namespace zentrik::config {
namespace {

namespace fs = std::filesystem;

// One constant per format; format_for_extension returns pointers to these, so they must live for
// the whole program.
constexpr FileFormat kToml{"TOML", parse_toml_config};
constexpr FileFormat kJson{"JSON", parse_json_config};
constexpr FileFormat kYaml{"YAML", parse_yaml_config};
constexpr FileFormat kIni{"INI", parse_ini_config};
constexpr FileFormat kRon{"RON", parse_ron_config};
constexpr FileFormat kJson5{"JSON5", parse_json5_config};

}  // namespace

const std::vector<std::string_view>& config_extensions() {
  static const std::vector<std::string_view> kExtensions = {"toml", "json", "yaml", "yml",
                                                            "ini",  "ron",  "json5"};
  return kExtensions;
}

const FileFormat* format_for_extension(std::string_view extension) {
  if (extension == "toml") return &kToml;
  if (extension == "json") return &kJson;
  if (extension == "yaml" || extension == "yml") return &kYaml;
  if (extension == "ini") return &kIni;
  if (extension == "ron") return &kRon;
  if (extension == "json5") return &kJson5;
  return nullptr;
}

std::string display_path(const fs::path& file, const fs::path& cwd) {
  if (file.is_absolute() && cwd.is_absolute()) {
    const fs::path relative = file.lexically_relative(cwd);
    if (!relative.empty()) return relative.string();
  }
  return file.string();
}

Result<std::optional<ConfigValue>> read_file_layer(const fs::path& base_path, const fs::path& cwd) {
  // An empty cwd leaves a relative base path as it is.
  const fs::path base = base_path.is_absolute() || cwd.empty() ? base_path : cwd / base_path;
  for (const std::string_view extension : config_extensions()) {
    fs::path file = base;
    file += ".";
    file += extension;
    std::error_code ec;
    // The error_code overload means a failed status check counts as no file instead of throwing.
    if (!fs::is_regular_file(file, ec)) continue;

    // The first file that exists is the configuration; when it cannot be read it contributes
    // nothing, and the next extensions are not tried either.
    auto text = read_file_utf8(file);
    if (!text) return std::nullopt;
    const FileFormat* format = format_for_extension(extension);

    const std::string shown = display_path(file, cwd);
    auto tree = format->parse(*text, shown);
    // The parser's message has no path, so the display path is added here.
    if (!tree) return fail(fmt::format("{} in {}", tree.error().message(), shown));
    // A null document, such as empty YAML, becomes an empty table that carries the file's display
    // path as its origin.
    if (std::holds_alternative<std::monostate>(tree->data)) return make_table(shown);
    if (!tree->is_table()) {
      return fail(
          fmt::format("invalid type: {}, expected a map in {}", describe_found(*tree), shown));
    }
    return std::optional<ConfigValue>(std::move(*tree));
  }
  return std::nullopt;
}

}  // namespace zentrik::config
