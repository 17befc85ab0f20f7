// The agent's whole configuration: eight sections of typed keys, their built-in defaults, and the
// layered load (defaults, configuration file, EDR__ environment variables, managed overlay).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/base/error.h"
#include "common/managed_config.h"

namespace zentrik {

// Section `agent`: who this agent is and where its data lives.
struct AgentConfig {
  std::optional<std::string> hostname;
  std::filesystem::path data_dir = "data";
};

// Section `logging`: the services' own logging.
struct LogConfig {
  std::string level = "info";
  std::filesystem::path directory = "logs";
  bool console_output = true;
};

// Section `collecte_logs`: the log collector.
struct CollecteLogsConfig {
  bool enabled = true;
  uint64_t interval_seconds = 30;
  std::vector<std::string> event_logs = {"Security", "System", "Application"};
  uint64_t max_events_per_pull = 5000;
  std::string output_file = "logs.jsonl";
  std::string checkpoint_file = "checkpoint-logs.json";
};

// Nested `collecte_threats.response`: the Active Response switches and allow-lists.
struct ResponseConfig {
  bool enabled = false;
  bool prevention_enabled = false;
  std::string min_severity = "critical";
  uint64_t channel_capacity = 128;
  std::vector<std::string> allowlist_images = {};
  std::vector<std::string> allowlist_paths = {"C:\\Windows\\", "C:\\Program Files\\",
                                              "C:\\Program Files (x86)\\"};
};

// Nested `collecte_threats.network`: the network event aggregation.
struct NetworkConfig {
  bool aggregation_enabled = true;
  uint64_t aggregation_max_entries = 20000;
  uint64_t aggregation_interval_buffer_size = 50;
};

// Section `collecte_threats`: the threat detector and its rule engines.
struct CollecteThreatsConfig {
  bool enabled = true;
  bool sigma_enabled = true;
  std::filesystem::path sigma_rules_path = "rules/sigma";
  bool yara_enabled = true;
  std::filesystem::path yara_rules_path = "rules/yara";
  std::string output_file = "threats.jsonl";
  ResponseConfig response;
  NetworkConfig network;
};

// Section `sender`: the connection to the management server.
struct SenderConfig {
  bool enabled = true;
  std::string server_url = "https://localhost";
  std::string api_key = "";
  uint64_t interval_seconds = 10;
  uint64_t batch_size = 100;
  std::string cursors_file = ".cursors.json";
  bool verify_tls = true;
  uint64_t rules_sync_interval_seconds = 3600;
  bool enforce_command_signature = false;
};

// Section `patch_management`: the patch scanner.
struct PatchManagementConfig {
  bool enabled = false;
  uint64_t scan_interval_seconds = 3600;
  bool auto_deploy = false;
  std::string severity_threshold = "critical";
};

// Nested `collecte_dlp.network`: network data-loss prevention.
struct NetworkDlpConfig {
  bool enabled = false;
  std::vector<std::string> blocked_domains = {};
  bool ipv6_block = true;
  bool disable_browser_doh = true;
  bool dns_probe_enabled = true;
  uint64_t dns_probe_sample_size = 10;
  uint64_t dns_probe_interval_seconds = 600;
};

// Section `collecte_dlp`: the data-loss prevention collector.
struct CollecteDlpConfig {
  bool enabled = false;
  bool usb_enabled = true;
  uint64_t usb_poll_seconds = 5;
  uint64_t decision_timeout_seconds = 300;
  std::string events_file = "dlp_events.jsonl";
  std::vector<std::string> ignore_extensions = {};
  std::vector<std::string> cloud_folders = {"OneDrive", "Dropbox", "MEGA", "MEGAsync",
                                            "Google Drive"};
  NetworkDlpConfig network;
};

// Section `rmm`: the remote management switches.
struct RmmConfig {
  bool inventory_enabled = false;
  bool file_transfer_enabled = false;
  bool script_exec_enabled = false;
  bool remote_desktop_enabled = false;
};

// The loaded configuration. A default-constructed record holds the built-in defaults, with the
// directory keys still relative; `load` and `load_from` return it with them made absolute.
struct AppConfig {
  AgentConfig agent;
  LogConfig logging;
  CollecteLogsConfig collecte_logs;
  CollecteThreatsConfig collecte_threats;
  SenderConfig sender;
  PatchManagementConfig patch_management;
  CollecteDlpConfig collecte_dlp;
  RmmConfig rmm;

  // What `load_from` reads, so tests can give every input explicitly.
  struct LoadOptions {
    std::filesystem::path base_path;       // config file path without extension
    std::vector<std::string> environment;  // "NAME=value" entries, like environ
    std::optional<managed_config::ManagedConfig> managed;
    std::filesystem::path exe_dir;  // for resolve_paths
  };

  // The configuration of this installation: the file found by find_config_path(), the process
  // environment, the managed overlay at its fixed path, directories resolved against exe_dir().
  // Fails with the loader's parse or type error.
  static Result<AppConfig> load();

  // Layers the built-in defaults, the first file `base_path`.{toml,json,yaml,yml,ini,ron,json5}
  // that exists (a missing, unreadable or non-UTF-8 file contributes nothing), the EDR__ entries
  // of `environment`, and the managed server URL and API key, then converts the merged tree and
  // resolves the directory keys against `exe_dir`. Fails when the file does not parse or a value
  // does not fit its key.
  static Result<AppConfig> load_from(const LoadOptions& options);

  // The configuration file's base path, without extension: `exe_dir()/config` when config.toml
  // exists beside the executable, otherwise the relative path "config". Never fails.
  static std::filesystem::path find_config_path();
  // The same choice, for an executable directory given by the caller (empty: not known).
  static std::filesystem::path find_config_path_in(const std::filesystem::path& exe_dir);

  // The directory of the running executable; else the working directory; else the empty path.
  static std::filesystem::path exe_dir();

  // Makes the four directory keys absolute against exe_dir(); absolute ones are kept as they are.
  void resolve_paths();
  // The same against a given directory (`..` parts are kept, nothing is checked on disk).
  void resolve_paths_against(const std::filesystem::path& base);
};

}  // namespace zentrik
