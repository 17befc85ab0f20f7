// The same configuration written in each file format loads into the same record.
#include <gtest/gtest.h>

#include <string>

#include "blackbox.h"
#include "common/config/app_config.h"
#include "config_test_util.h"

namespace zentrik {
namespace {

using config::testing::rendered;

// One parameter of the suite: the file is written as config.<extension> holding content, and the
// extension also picks the expected record and becomes the test name suffix, so no two cases may
// share an extension.
struct FormatCase {
  std::string extension;
  std::string content;
};

// What every file below says, as a record.
AppConfig expected_scalars() {
  AppConfig c;
  c.agent.hostname = "edr-01";
  c.sender.server_url = "https://edr.example";
  c.sender.api_key = "k-1";
  c.sender.batch_size = 250;
  c.sender.verify_tls = false;
  c.collecte_threats.response.enabled = true;
  c.collecte_threats.response.min_severity = "high";
  // Uses the same "/opt/edr" that load_file passes as exe_dir, so directory fields in the expected
  // record are resolved exactly as the loader resolves the loaded one before the two are compared.
  c.resolve_paths_against("/opt/edr");
  return c;
}

// Adds the list values that every format except INI states. allowlist_paths is set to empty
// because those files give an explicit empty list, and a list from the file replaces the default
// whole.
AppConfig expected_with_lists() {
  AppConfig c = expected_scalars();
  c.collecte_logs.event_logs = {"Security"};
  c.collecte_dlp.network.blocked_domains = {"a.example", "b.example"};
  c.collecte_threats.response.allowlist_paths = {};
  return c;
}

// Writes the content into a fresh temporary directory and loads with base path "config" there, an
// empty environment and no managed overlay, so only the defaults and this one file reach the
// record.
Result<AppConfig> load_file(const FormatCase& c) {
  testing::TempDir dir;
  testing::write_file(dir.path() / ("config." + c.extension), c.content);
  return AppConfig::load_from({.base_path = dir.path() / "config",
                               .environment = {},
                               .managed = {},
                               .exe_dir = "/opt/edr"});
}

class FormatsAgree : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatsAgree, SameRecord) {
  auto config = load_file(GetParam());
  ASSERT_TRUE(config.has_value()) << config.error().message();
  // The INI text carries no lists, so it is compared against the record without them; every other
  // format must yield the lists as well.
  const AppConfig expected =
      GetParam().extension == "ini" ? expected_scalars() : expected_with_lists();
  // Compares the rendered forms of both whole records, so any field that differs in any format
  // fails, not only the keys the file sets.
  EXPECT_EQ(rendered(*config), rendered(expected));
}

// Each case writes the same settings using its own format's syntax. yml uses flow style with False
// and TRUE, ron uses implicit_some, a raw string and a trailing comma, and json5 uses a comment,
// single quotes, trailing commas and 0xFA, which is 250. The name generator turns each extension
// into the test name.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatsAgree,
    ::testing::Values(
        FormatCase{"toml", R"([agent]
hostname = "edr-01"
[sender]
server_url = "https://edr.example"
api_key = "k-1"
batch_size = 250
verify_tls = false
[collecte_logs]
event_logs = ["Security"]
[collecte_threats.response]
enabled = true
min_severity = "high"
allowlist_paths = []
[collecte_dlp.network]
blocked_domains = ["a.example", "b.example"]
)"},
        FormatCase{"json", R"({
  "agent": {"hostname": "edr-01"},
  "sender": {"server_url": "https://edr.example", "api_key": "k-1", "batch_size": 250,
             "verify_tls": false},
  "collecte_logs": {"event_logs": ["Security"]},
  "collecte_threats": {"response": {"enabled": true, "min_severity": "high",
                                    "allowlist_paths": []}},
  "collecte_dlp": {"network": {"blocked_domains": ["a.example", "b.example"]}}
})"},
        FormatCase{"yaml", R"(agent:
  hostname: edr-01
sender:
  server_url: https://edr.example
  api_key: k-1
  batch_size: 250
  verify_tls: false
collecte_logs:
  event_logs: [Security]
collecte_threats:
  response:
    enabled: true
    min_severity: high
    allowlist_paths: []
collecte_dlp:
  network:
    blocked_domains:
      - a.example
      - b.example
)"},
        FormatCase{"yml", R"({agent: {hostname: edr-01}, sender: {server_url: "https://edr.example",
 api_key: 'k-1', batch_size: 250, verify_tls: False}, collecte_logs: {event_logs: [Security]},
 collecte_threats: {response: {enabled: TRUE, min_severity: high, allowlist_paths: []}},
 collecte_dlp: {network: {blocked_domains: [a.example, b.example]}}})"},
        FormatCase{"ini", R"([agent]
hostname = edr-01
[sender]
server_url = https://edr.example
api_key = "k-1"
batch_size = 250
verify_tls = false
[collecte_threats.response]
enabled = true
min_severity = high
)"},
        FormatCase{"ron", R"(#![enable(implicit_some)]
AppConfig(
  agent: (hostname: Some("edr-01")),
  sender: (server_url: "https://edr.example", api_key: r"k-1", batch_size: 250,
           verify_tls: false),
  collecte_logs: (event_logs: ["Security"]),
  collecte_threats: (response: (enabled: true, min_severity: "high", allowlist_paths: [])),
  collecte_dlp: (network: (blocked_domains: ["a.example", "b.example",])),
))"},
        FormatCase{"json5", R"({
  // the same, with JSON5's liberties
  agent: {hostname: 'edr-01'},
  sender: {server_url: "https://edr.example", api_key: 'k-1', batch_size: 0xFA,
           verify_tls: false,},
  collecte_logs: {event_logs: ['Security']},
  collecte_threats: {response: {enabled: true, min_severity: 'high', allowlist_paths: []}},
  collecte_dlp: {network: {blocked_domains: ['a.example', 'b.example']}},
})"}),
    [](const auto& info) { return info.param.extension; });

}  // namespace
}  // namespace zentrik
