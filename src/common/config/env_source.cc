#include "common/config/env_source.h"

#include "common/base/utf8.h"
#include "common/config/config_tree.h"

namespace zentrik::config {

std::optional<std::vector<std::string>> environment_key(std::string_view name) {
  constexpr std::string_view kPrefix = "edr__";
  constexpr std::string_view kSeparator = "__";
  const std::string lower = ascii_lower(name);
  if (!lower.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = std::string_view(lower).substr(kPrefix.size());
  std::vector<std::string> parts;
  while (true) {
    const size_t separator = rest.find(kSeparator);
    parts.emplace_back(rest.substr(0, separator));
    if (parts.back().empty()) return std::nullopt;
    if (separator == std::string_view::npos) break;
    // No key of ours is that deep; a longer name would only build a tree deep enough to strain
    // the recursive merge.
    if (parts.size() == kMaxNesting) return std::nullopt;
    rest.remove_prefix(separator + kSeparator.size());
  }
  return parts;
}

ConfigValue environment_layer(const std::vector<std::string>& environment) {
  ConfigValue layer = make_table(std::string(kEnvironmentOrigin));
  for (const std::string& entry : environment) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    const std::string_view value = std::string_view(entry).substr(equals + 1);
    // Other programs may leave anything in the environment; such an entry cannot name one of
    // our keys in a meaningful way, and it must never stop the tool.
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    auto key = environment_key(name);
    if (!key) continue;
    set_path(layer, *key, ConfigValue{std::string(value), std::string(kEnvironmentOrigin)});
  }
  return layer;
}

}  // namespace zentrik::config
