// AppConfig::load and load_from: the four layers, merged, converted and resolved.
#include <unistd.h>

#include <utility>

#include "common/config/app_config.h"
#include "common/config/config_tree.h"
#include "common/config/convert.h"
#include "common/config/env_source.h"
#include "common/config/file_source.h"

// The process environment as a null-terminated array of "NAME=value" strings, read by
// process_environment.
extern char** environ;

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// Copies each environment entry in order into owned strings. The null check on environ itself
// means a missing environment yields an empty list instead of a crash.
std::vector<std::string> process_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

// The managed server URL and API key, as the highest layer.
ConfigValue managed_layer(const managed_config::ManagedConfig& managed) {
  // Only the fields the overlay holds are set, so an absent server URL or key leaves the lower
  // layers' value, while a present empty string still overrides it.
  ConfigValue layer = config::make_table();
  if (managed.server_url) {
    config::set_path(layer, {"sender", "server_url"}, ConfigValue{*managed.server_url, {}});
  }
  if (managed.api_key) {
    config::set_path(layer, {"sender", "api_key"}, ConfigValue{*managed.api_key, {}});
  }
  return layer;
}

}  // namespace

// Builds one tree by merging layers in rising precedence (defaults, then the file, then the
// environment, then the managed overlay), so a later layer's key replaces an earlier one. A file
// read error returns before any merge. A conversion error is returned as it is.
Result<AppConfig> AppConfig::load_from(const LoadOptions& options) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // When the working directory cannot be found, cwd is left empty and file paths in messages are
  // shown absolute.
  if (ec) cwd.clear();

  ConfigValue tree = config::default_layer();
  auto file = config::read_file_layer(options.base_path, cwd);
  if (!file) return fail(std::move(file.error()));
  // The file layer is optional: with no configuration file found, nothing is merged and the
  // defaults stand.
  if (*file) config::merge_layer(tree, std::move(**file));
  config::merge_layer(tree, config::environment_layer(options.environment));
  if (options.managed) config::merge_layer(tree, managed_layer(*options.managed));

  auto config = config::convert_config(tree);
  if (!config) return config;
  // Directories are resolved against exe_dir only after conversion succeeds.
  config->resolve_paths_against(options.exe_dir);
  return config;
}

// Gathers the real sources (the found config path, the process environment, the managed overlay
// and the executable's directory) and hands them to load_from.
Result<AppConfig> AppConfig::load() {
  LoadOptions options;
  options.base_path = find_config_path();
  options.environment = process_environment();
  options.managed = managed_config::read();
  options.exe_dir = exe_dir();
  return load_from(options);
}

}  // namespace zentrik
