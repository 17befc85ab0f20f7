// `--response`: the Active Response settings of config.toml, shown or switched.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/base/error.h"

namespace zentrik {

// The three settings of [collecte_threats.response] as the file states them.
struct ResponseSettings {
  bool enabled = false;
  bool prevention_enabled = false;
  std::string min_severity = "critical";
};

// The settings that `content` gives, each value read as TOML reads it (a comment after it
// ignored); a key that is missing or whose value is not of its kind keeps the default. A later
// line of the same key wins.
ResponseSettings read_response_settings(std::string_view content);

// `content` with `enabled` and `prevention_enabled` of [collecte_threats.response] set; missing
// lines, or the missing table, are added. No input or output.
std::string set_response_switches(std::string_view content, bool enabled, bool prevention_enabled);

// The status report of `settings`, as printed by `--response status`.
std::string render_response_status(const ResponseSettings& settings);

// Reads config.toml at `path`, prints its settings. Fails with the read error.
Status show_response_status(const std::filesystem::path& path);

// Rewrites the two switches of config.toml at `path`, then calls `restart` and prints the success
// line. Fails with the read or write error as it is, or with "Impossible d'ecrire {path}" over the
// parser's message when the file parsed as TOML and the rewrite would not; then nothing is
// written and `restart` is not called.
Status set_response(const std::filesystem::path& path, bool enabled, bool prevention_enabled,
                    const std::function<void()>& restart);

}  // namespace zentrik
