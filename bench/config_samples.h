// Realistic configuration files for the load benchmarks: every section of config.toml, in
// TOML, and the same values in JSON and YAML.
#pragma once

#include <string_view>

namespace zentrik::bench {

// TOML form of the sample, with one table per section and dotted tables such as
// [collecte_threats.response] for nested groups. The raw-string delimiter lets the text hold
// quotes and a )" sequence without ending the literal. The load benchmark checks, for each format
// it expects to match the sample, that agent.hostname reads back as mac-studio-07 and that
// collecte_dlp.network.blocked_domains holds 8 entries. Changing either value or that list here
// means changing the check and the JSON and YAML copies together, or the benchmark skips with an
// error.
inline constexpr std::string_view kConfigToml = R"toml(# Zentrik EDR agent configuration
[agent]
hostname = "mac-studio-07"
data_dir = "data"

[logging]
level = "info"
directory = "logs"
console_output = false

[collecte_logs]
enabled = true
interval_seconds = 30
event_logs = ["Security", "System", "Application"]
max_events_per_pull = 5000
output_file = "logs.jsonl"
checkpoint_file = "checkpoint-logs.json"

[collecte_threats]
enabled = true
sigma_enabled = true
sigma_rules_path = "rules/sigma"
yara_enabled = true
yara_rules_path = "rules/yara"
output_file = "threats.jsonl"

[collecte_threats.response]
enabled = true
prevention_enabled = false
min_severity = "high"
channel_capacity = 128
allowlist_images = ["launchd", "kernel_task", "WindowServer", "loginwindow", "mds", "mds_stores", "cfprefsd", "syslogd", "trustd", "securityd", "opendirectoryd", "coreaudiod", "bluetoothd", "zentrik-edr"]
allowlist_paths = ["/System/", "/usr/libexec/", "/Library/Application Support/Zentrik/"]

[collecte_threats.network]
aggregation_enabled = true
aggregation_max_entries = 20000
aggregation_interval_buffer_size = 50

[sender]
enabled = true
server_url = "https://api.zentrik.example/api/edr"
api_key = "zk_live_7f3c9a2e41b84d6f9e0a5c1d2b3e4f56"
interval_seconds = 10
batch_size = 100
cursors_file = ".cursors.json"
verify_tls = true
rules_sync_interval_seconds = 3600
enforce_command_signature = true

[patch_management]
enabled = true
scan_interval_seconds = 21600
auto_deploy = false
severity_threshold = "high"

[collecte_dlp]
enabled = true
usb_enabled = true
usb_poll_seconds = 5
decision_timeout_seconds = 300
events_file = "dlp_events.jsonl"
ignore_extensions = [".tmp", ".log", ".swp", ".DS_Store", ".lock"]
cloud_folders = ["OneDrive", "Dropbox", "MEGA", "MEGAsync", "Google Drive", "iCloud Drive"]

[collecte_dlp.network]
enabled = true
blocked_domains = ["wetransfer.com", "mega.nz", "pastebin.com", "anonfiles.com", "transfer.sh", "file.io", "gofile.io", "sendspace.com"]
ipv6_block = true
disable_browser_doh = true
dns_probe_enabled = true
dns_probe_sample_size = 10
dns_probe_interval_seconds = 600

[rmm]
inventory_enabled = true
file_transfer_enabled = false
script_exec_enabled = false
remote_desktop_enabled = false
)toml";

// JSON form of the same values. Each TOML table becomes an object, and each dotted table becomes
// an object nested in its parent, so response and network sit inside collecte_threats and network
// sits inside collecte_dlp. Arrays are written one element per line and the benchmark parses the
// text as it stands, so this layout is part of what is measured. Numbers and booleans stay
// unquoted so they keep their JSON types, as they keep their TOML types.
inline constexpr std::string_view kConfigJson = R"json({
  "agent": {
    "hostname": "mac-studio-07",
    "data_dir": "data"
  },
  "logging": {
    "level": "info",
    "directory": "logs",
    "console_output": false
  },
  "collecte_logs": {
    "enabled": true,
    "interval_seconds": 30,
    "event_logs": [
      "Security",
      "System",
      "Application"
    ],
    "max_events_per_pull": 5000,
    "output_file": "logs.jsonl",
    "checkpoint_file": "checkpoint-logs.json"
  },
  "collecte_threats": {
    "enabled": true,
    "sigma_enabled": true,
    "sigma_rules_path": "rules/sigma",
    "yara_enabled": true,
    "yara_rules_path": "rules/yara",
    "output_file": "threats.jsonl",
    "response": {
      "enabled": true,
      "prevention_enabled": false,
      "min_severity": "high",
      "channel_capacity": 128,
      "allowlist_images": [
        "launchd",
        "kernel_task",
        "WindowServer",
        "loginwindow",
        "mds",
        "mds_stores",
        "cfprefsd",
        "syslogd",
        "trustd",
        "securityd",
        "opendirectoryd",
        "coreaudiod",
        "bluetoothd",
        "zentrik-edr"
      ],
      "allowlist_paths": [
        "/System/",
        "/usr/libexec/",
        "/Library/Application Support/Zentrik/"
      ]
    },
    "network": {
      "aggregation_enabled": true,
      "aggregation_max_entries": 20000,
      "aggregation_interval_buffer_size": 50
    }
  },
  "sender": {
    "enabled": true,
    "server_url": "https://api.zentrik.example/api/edr",
    "api_key": "zk_live_7f3c9a2e41b84d6f9e0a5c1d2b3e4f56",
    "interval_seconds": 10,
    "batch_size": 100,
    "cursors_file": ".cursors.json",
    "verify_tls": true,
    "rules_sync_interval_seconds": 3600,
    "enforce_command_signature": true
  },
  "patch_management": {
    "enabled": true,
    "scan_interval_seconds": 21600,
    "auto_deploy": false,
    "severity_threshold": "high"
  },
  "collecte_dlp": {
    "enabled": true,
    "usb_enabled": true,
    "usb_poll_seconds": 5,
    "decision_timeout_seconds": 300,
    "events_file": "dlp_events.jsonl",
    "ignore_extensions": [
      ".tmp",
      ".log",
      ".swp",
      ".DS_Store",
      ".lock"
    ],
    "cloud_folders": [
      "OneDrive",
      "Dropbox",
      "MEGA",
      "MEGAsync",
      "Google Drive",
      "iCloud Drive"
    ],
    "network": {
      "enabled": true,
      "blocked_domains": [
        "wetransfer.com",
        "mega.nz",
        "pastebin.com",
        "anonfiles.com",
        "transfer.sh",
        "file.io",
        "gofile.io",
        "sendspace.com"
      ],
      "ipv6_block": true,
      "disable_browser_doh": true,
      "dns_probe_enabled": true,
      "dns_probe_sample_size": 10,
      "dns_probe_interval_seconds": 600
    }
  },
  "rmm": {
    "inventory_enabled": true,
    "file_transfer_enabled": false,
    "script_exec_enabled": false,
    "remote_desktop_enabled": false
  }
}
)json";

// YAML form of the same values in block style. Nesting is by two-space indentation, list items are
// "- " lines at their key's indentation, and scalars are left unquoted, including ones with spaces
// or a leading dot or slash such as Google Drive, .cursors.json and /System/. The literal starts
// directly with agent: rather than a line end. A change of indentation here moves a key into
// another section, so edits must keep the columns exactly as they are. Keep the values in step
// with the TOML and JSON copies, which the benchmark treats as the same configuration.
inline constexpr std::string_view kConfigYaml = R"yaml(agent:
  hostname: mac-studio-07
  data_dir: data
logging:
  level: info
  directory: logs
  console_output: false
collecte_logs:
  enabled: true
  interval_seconds: 30
  event_logs:
  - Security
  - System
  - Application
  max_events_per_pull: 5000
  output_file: logs.jsonl
  checkpoint_file: checkpoint-logs.json
collecte_threats:
  enabled: true
  sigma_enabled: true
  sigma_rules_path: rules/sigma
  yara_enabled: true
  yara_rules_path: rules/yara
  output_file: threats.jsonl
  response:
    enabled: true
    prevention_enabled: false
    min_severity: high
    channel_capacity: 128
    allowlist_images:
    - launchd
    - kernel_task
    - WindowServer
    - loginwindow
    - mds
    - mds_stores
    - cfprefsd
    - syslogd
    - trustd
    - securityd
    - opendirectoryd
    - coreaudiod
    - bluetoothd
    - zentrik-edr
    allowlist_paths:
    - /System/
    - /usr/libexec/
    - /Library/Application Support/Zentrik/
  network:
    aggregation_enabled: true
    aggregation_max_entries: 20000
    aggregation_interval_buffer_size: 50
sender:
  enabled: true
  server_url: https://api.zentrik.example/api/edr
  api_key: zk_live_7f3c9a2e41b84d6f9e0a5c1d2b3e4f56
  interval_seconds: 10
  batch_size: 100
  cursors_file: .cursors.json
  verify_tls: true
  rules_sync_interval_seconds: 3600
  enforce_command_signature: true
patch_management:
  enabled: true
  scan_interval_seconds: 21600
  auto_deploy: false
  severity_threshold: high
collecte_dlp:
  enabled: true
  usb_enabled: true
  usb_poll_seconds: 5
  decision_timeout_seconds: 300
  events_file: dlp_events.jsonl
  ignore_extensions:
  - .tmp
  - .log
  - .swp
  - .DS_Store
  - .lock
  cloud_folders:
  - OneDrive
  - Dropbox
  - MEGA
  - MEGAsync
  - Google Drive
  - iCloud Drive
  network:
    enabled: true
    blocked_domains:
    - wetransfer.com
    - mega.nz
    - pastebin.com
    - anonfiles.com
    - transfer.sh
    - file.io
    - gofile.io
    - sendspace.com
    ipv6_block: true
    disable_browser_doh: true
    dns_probe_enabled: true
    dns_probe_sample_size: 10
    dns_probe_interval_seconds: 600
rmm:
  inventory_enabled: true
  file_transfer_enabled: false
  script_exec_enabled: false
  remote_desktop_enabled: false
)yaml";

}  // namespace zentrik::bench
