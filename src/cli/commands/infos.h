// `--infos`: one screen saying what this agent is and how it is doing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/error.h"
#include "common/base/process.h"
#include "common/identity.h"
#include "common/sender_status.h"

namespace zentrik {

// Everything the report shows, gathered before anything is printed.
struct InfosReport {
  // The blocks that come from the configuration; absent when it does not load.
  struct Configuration {
    std::filesystem::path config_file;
    std::filesystem::path data_dir;
    uint64_t sigma_rules = 0;
    uint64_t yara_rules = 0;
    SenderStatus sender;
  };

  AgentIdentity identity;
  std::string os;                                             // the OS line's text
  std::optional<uint64_t> uptime_seconds;                     // absent if the system won't say
  std::vector<std::pair<std::string, std::string>> services;  // label, state
  std::optional<Configuration> configuration;
};

// The report as printed, styled or not according to the run's decision.
std::string render_infos(const InfosReport& report);

// Entries directly in `directory` (no recursion, every kind of entry) whose extension, the text
// after the last dot of a name that has a dot other than a leading one, equals one of the two
// exactly. A directory that cannot be listed counts 0.
uint64_t count_files(const std::filesystem::path& directory, std::string_view first_extension,
                     std::string_view second_extension);

// "{days}j {hours}h {minutes}m" for an uptime in seconds.
std::string format_uptime(uint64_t seconds);

// The OS line's text from a `sw_vers` run: its output decoded lossily, each line trimmed, empty
// lines dropped, the rest joined by " / "; "macOS" when the program could not be started.
std::string os_description(const Result<CapturedOutput>& sw_vers);

// Collects the whole report from this host and installation; never fails.
InfosReport gather_infos();

}  // namespace zentrik
