/*
 * Locates, creates and rewrites config.toml as text. config_path_in takes the file beside the
 * executable when stat succeeds on it and the fallback path otherwise; config_template fills the
 * two placeholders of a fixed text, and update_config rewrites only the sender keys of existing
 * text. write_setup_config_at joins them under a directory lock: it writes the template when the
 * file is missing, or reads, rewrites and parse-checks the existing text, then replaces the file
 * atomically.
 */
#include "cli/config_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <system_error>

#include "cli/config_text/parse_back_guard.h"
#include "cli/config_text/table_rewrite.h"
#include "cli/config_text/toml_value_text.h"
#include "common/base/directory_lock.h"
#include "common/base/file_io.h"
#include "common/base/platform.h"

namespace zentrik {
namespace {

namespace fs = std::filesystem;

// The template's two values go between the quotes of lines 40 and 41.
constexpr std::string_view kTemplate =
    "[agent]\n"
    "data_dir = \"data\"\n"
    "\n"
    "[logging]\n"
    "level = \"info\"\n"
    "directory = \"logs\"\n"
    "console_output = false\n"
    "\n"
    "[collecte_logs]\n"
    "enabled = true\n"
    "interval_seconds = 30\n"
    "event_logs = [\"Security\", \"System\", \"Application\"]\n"
    "max_events_per_pull = 5000\n"
    "output_file = \"logs.jsonl\"\n"
    "checkpoint_file = \"checkpoint-logs.json\"\n"
    "\n"
    "[collecte_threats]\n"
    "enabled = true\n"
    "sigma_enabled = true\n"
    "sigma_rules_path = \"rules/sigma\"\n"
    "yara_enabled = true\n"
    "yara_rules_path = \"rules/yara\"\n"
    "output_file = \"threats.jsonl\"\n"
    "\n"
    "[collecte_threats.response]\n"
    "enabled = false\n"
    "prevention_enabled = false\n"
    "min_severity = \"critical\"\n"
    "channel_capacity = 128\n"
    "allowlist_images = [\"system\", \"smss.exe\", \"csrss.exe\", \"wininit.exe\", "
    "\"winlogon.exe\", \"services.exe\", \"lsass.exe\", \"svchost.exe\", \"dwm.exe\", "
    "\"explorer.exe\", \"conhost.exe\", \"dllhost.exe\", \"wmiprvse.exe\", \"msmpeng.exe\", "
    "\"trustedinstaller.exe\", \"tiworker.exe\", \"msiexec.exe\", \"lsaiso.exe\"]\n"
    "allowlist_paths = [\"C:\\\\Program Files\\\\Zentrik\\\\\"]\n"
    "\n"
    "[collecte_threats.network]\n"
    "aggregation_enabled = true\n"
    "aggregation_max_entries = 20000\n"
    "aggregation_interval_buffer_size = 50\n"
    "\n"
    "[sender]\n"
    "enabled = true\n"
    "server_url = {}\n"
    "api_key = {}\n"
    "interval_seconds = 10\n"
    "batch_size = 100\n"
    "cursors_file = \".cursors.json\"\n"
    "verify_tls = true\n"
    "rules_sync_interval_seconds = 3600\n";

// An existence test by stat, which follows symbolic links and needs no read permission on the file
// itself: a directory named config.toml also passes, and a dangling link counts as missing.
bool metadata_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

fs::path config_path() { return config_path_in(executable_dir()); }

fs::path config_path_in(const std::optional<fs::path>& exe_dir) {
  if (exe_dir) {
    fs::path candidate = *exe_dir / "config.toml";
    if (metadata_readable(candidate)) return candidate;
  }
  return fs::path(kFallbackConfigPath);
}

std::string config_template(std::string_view server_url, std::string_view api_key) {
  // Each value arrives already quoted and escaped, which is why the template has no quotes around
  // its two {} placeholders; any other brace added to kTemplate would be taken as a format field.
  return fmt::format(fmt::runtime(kTemplate), config_text::quote_basic_string(server_url),
                     config_text::quote_basic_string(api_key));
}

std::string update_config(std::string_view content, std::string_view server_url,
                          std::string_view api_key) {
  // Missing keys are appended in this order, server_url before api_key, as the symbolic-link test
  // shows.
  const std::array<config_text::KeySetting, 2> keys = {
      config_text::KeySetting{"server_url", config_text::quote_basic_string(server_url)},
      config_text::KeySetting{"api_key", config_text::quote_basic_string(api_key)}};
  return config_text::rewrite_table(content, "sender", keys);
}

Result<fs::path> write_setup_config(std::string_view server_url, std::string_view api_key) {
  return write_setup_config_at(config_path(), server_url, api_key);
}

Result<fs::path> write_setup_config_at(const fs::path& path, std::string_view server_url,
                                       std::string_view api_key) {
  // Another setup or Active Response switch run at the same time waits for this one to finish,
  // so that neither replaces the file with text read before the other's change.
  auto lock = DirectoryLock::lock_directory_of(path);
  if (!lock) return fail(std::move(lock.error()).context("Impossible d'ecrire " + path.string()));
  std::string text;
  // A missing file gets the whole template, which is not parse-checked; an existing file keeps
  // every other line.
  if (!metadata_readable(path)) {
    text = config_template(server_url, api_key);
  } else {
    auto old = read_file_utf8(path);
    // Returned without context, so the message stays the reader's own, as the UTF-8 test expects.
    if (!old) return fail(old.error());
    text = update_config(*old, server_url, api_key);
    // Refuses only a rewrite that breaks text which parsed before: a file already broken is still
    // overwritten, and on refusal nothing is written.
    if (auto checked = config_text::check_still_parses(path, *old, text); !checked) {
      return fail(checked.error());
    }
  }
  // The file holds the API key: a new one is readable by its owner only.
  if (auto written = write_file_atomic(path, text, 0600); !written) {
    return fail(std::move(written.error()).context("Impossible d'ecrire " + path.string()));
  }
  return path;
}

}  // namespace zentrik
