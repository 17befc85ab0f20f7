// The one list of every configuration key with the record field that holds it, walked by the
// defaults layer, the conversion and the tests.
#pragma once

#include <string_view>

#include "common/config/app_config.h"

namespace zentrik::config {

// Whether a key's built-in default is installed as the lowest layer.
enum class Default { kInstalled, kNone };

// Calls `visit(dotted_key, field, Default)` for every key of `config`, in declaration order.
// `Config` is AppConfig or const AppConfig.
template <class Config, class Visit>
void for_each_key(Config& c, Visit&& visit) {
  // A short local alias for the common case; `Default::kNone` marks the keys that get no entry in
  // the built-in layer.
  constexpr Default kInstalled = Default::kInstalled;
  // Because hostname is `kNone`, `default_layer` skips it, and `convert_config` leaves the
  // record's own value unless some source sets it.
  visit(std::string_view("agent.hostname"), c.agent.hostname, Default::kNone);
  // `split_key` splits each dotted name at '.' to get its path in the tree. `merge_layer` folds
  // tree keys to lower case, but the lookup does not fold, so every name in this list must be
  // lower case or its key is never found.
  visit(std::string_view("agent.data_dir"), c.agent.data_dir, kInstalled);

  visit(std::string_view("logging.level"), c.logging.level, kInstalled);
  visit(std::string_view("logging.directory"), c.logging.directory, kInstalled);
  visit(std::string_view("logging.console_output"), c.logging.console_output, kInstalled);

  // When `Config` is const, `auto&` binds a const reference. The same body then serves reading, in
  // `default_layer`, and writing, in `convert_config`.
  auto& logs = c.collecte_logs;
  visit(std::string_view("collecte_logs.enabled"), logs.enabled, kInstalled);
  visit(std::string_view("collecte_logs.interval_seconds"), logs.interval_seconds, kInstalled);
  visit(std::string_view("collecte_logs.event_logs"), logs.event_logs, kInstalled);
  visit(std::string_view("collecte_logs.max_events_per_pull"), logs.max_events_per_pull,
        kInstalled);
  visit(std::string_view("collecte_logs.output_file"), logs.output_file, kInstalled);
  visit(std::string_view("collecte_logs.checkpoint_file"), logs.checkpoint_file, kInstalled);

  auto& threats = c.collecte_threats;
  visit(std::string_view("collecte_threats.enabled"), threats.enabled, kInstalled);
  visit(std::string_view("collecte_threats.sigma_enabled"), threats.sigma_enabled, kInstalled);
  visit(std::string_view("collecte_threats.sigma_rules_path"), threats.sigma_rules_path,
        kInstalled);
  visit(std::string_view("collecte_threats.yara_enabled"), threats.yara_enabled, kInstalled);
  visit(std::string_view("collecte_threats.yara_rules_path"), threats.yara_rules_path, kInstalled);
  visit(std::string_view("collecte_threats.output_file"), threats.output_file, kInstalled);

  // Three-segment keys make conversion descend two tables. If `collecte_threats` holds a table but
  // `response` holds a scalar, the error names "collecte_threats.response" as the key that should
  // be a map.
  auto& response = threats.response;
  visit(std::string_view("collecte_threats.response.enabled"), response.enabled, kInstalled);
  visit(std::string_view("collecte_threats.response.prevention_enabled"),
        response.prevention_enabled, kInstalled);
  visit(std::string_view("collecte_threats.response.min_severity"), response.min_severity,
        kInstalled);
  visit(std::string_view("collecte_threats.response.channel_capacity"), response.channel_capacity,
        kInstalled);
  visit(std::string_view("collecte_threats.response.allowlist_images"), response.allowlist_images,
        kInstalled);
  // List defaults are installed as lists of strings, and their order is kept.
  visit(std::string_view("collecte_threats.response.allowlist_paths"), response.allowlist_paths,
        kInstalled);

  auto& network = threats.network;
  visit(std::string_view("collecte_threats.network.aggregation_enabled"),
        network.aggregation_enabled, kInstalled);
  visit(std::string_view("collecte_threats.network.aggregation_max_entries"),
        network.aggregation_max_entries, kInstalled);
  visit(std::string_view("collecte_threats.network.aggregation_interval_buffer_size"),
        network.aggregation_interval_buffer_size, kInstalled);

  auto& sender = c.sender;
  visit(std::string_view("sender.enabled"), sender.enabled, kInstalled);
  visit(std::string_view("sender.server_url"), sender.server_url, kInstalled);
  visit(std::string_view("sender.api_key"), sender.api_key, kInstalled);
  visit(std::string_view("sender.interval_seconds"), sender.interval_seconds, kInstalled);
  // `convert_config` stops at the first key that fails, so when several values are wrong, the one
  // reported is the earliest in this order.
  visit(std::string_view("sender.batch_size"), sender.batch_size, kInstalled);
  visit(std::string_view("sender.cursors_file"), sender.cursors_file, kInstalled);
  visit(std::string_view("sender.verify_tls"), sender.verify_tls, kInstalled);
  visit(std::string_view("sender.rules_sync_interval_seconds"), sender.rules_sync_interval_seconds,
        kInstalled);
  // `kNone` here, like hostname: no default in the tree, so the record's initialiser stays unless
  // a source sets this key.
  visit(std::string_view("sender.enforce_command_signature"), sender.enforce_command_signature,
        Default::kNone);

  auto& patch = c.patch_management;
  visit(std::string_view("patch_management.enabled"), patch.enabled, kInstalled);
  visit(std::string_view("patch_management.scan_interval_seconds"), patch.scan_interval_seconds,
        kInstalled);
  visit(std::string_view("patch_management.auto_deploy"), patch.auto_deploy, kInstalled);
  visit(std::string_view("patch_management.severity_threshold"), patch.severity_threshold,
        kInstalled);

  auto& dlp = c.collecte_dlp;
  visit(std::string_view("collecte_dlp.enabled"), dlp.enabled, kInstalled);
  visit(std::string_view("collecte_dlp.usb_enabled"), dlp.usb_enabled, kInstalled);
  visit(std::string_view("collecte_dlp.usb_poll_seconds"), dlp.usb_poll_seconds, kInstalled);
  visit(std::string_view("collecte_dlp.decision_timeout_seconds"), dlp.decision_timeout_seconds,
        kInstalled);
  visit(std::string_view("collecte_dlp.events_file"), dlp.events_file, kInstalled);
  visit(std::string_view("collecte_dlp.ignore_extensions"), dlp.ignore_extensions, kInstalled);
  visit(std::string_view("collecte_dlp.cloud_folders"), dlp.cloud_folders, kInstalled);

  auto& dlp_network = dlp.network;
  visit(std::string_view("collecte_dlp.network.enabled"), dlp_network.enabled, kInstalled);
  visit(std::string_view("collecte_dlp.network.blocked_domains"), dlp_network.blocked_domains,
        kInstalled);
  visit(std::string_view("collecte_dlp.network.ipv6_block"), dlp_network.ipv6_block, kInstalled);
  visit(std::string_view("collecte_dlp.network.disable_browser_doh"),
        dlp_network.disable_browser_doh, kInstalled);
  visit(std::string_view("collecte_dlp.network.dns_probe_enabled"), dlp_network.dns_probe_enabled,
        kInstalled);
  visit(std::string_view("collecte_dlp.network.dns_probe_sample_size"),
        dlp_network.dns_probe_sample_size, kInstalled);
  visit(std::string_view("collecte_dlp.network.dns_probe_interval_seconds"),
        dlp_network.dns_probe_interval_seconds, kInstalled);

  // A new key needs a line here, a field in the record and an entry in the test's table of
  // defaults.
  visit(std::string_view("rmm.inventory_enabled"), c.rmm.inventory_enabled, kInstalled);
  visit(std::string_view("rmm.file_transfer_enabled"), c.rmm.file_transfer_enabled, kInstalled);
  visit(std::string_view("rmm.script_exec_enabled"), c.rmm.script_exec_enabled, kInstalled);
  visit(std::string_view("rmm.remote_desktop_enabled"), c.rmm.remote_desktop_enabled, kInstalled);
}

}  // namespace zentrik::config
