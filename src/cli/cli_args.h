// The command line: the `Cli` record, the parser with its generated help, version and usage
// errors, and the command overview screen.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/version.h"

namespace zentrik {

inline constexpr const char* kProgramName = "zentrik-edr";

// One field per option. `config`, `services` and `response` have three states: absent, present
// without a value (an empty inner optional), present with a value.
struct Cli {
  bool setup = false;
  bool infos = false;
  std::optional<std::optional<std::string>> config;
  std::optional<std::string> stats;
  std::string level = "all";
  std::optional<std::optional<std::string>> services;
  std::optional<std::optional<std::string>> response;
  bool update = false;
  bool restore_quarantine = false;

  bool operator==(const Cli&) const = default;
};

// What the parser says instead of a record: help or version (status 0, standard output) or a
// usage error (status 2, standard error).
struct ParserExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses the arguments after the program name. The arguments are raw bytes, not assumed to be
// UTF-8.
std::variant<Cli, ParserExit> parse_cli(const std::vector<std::string>& args);

// The text of `--help`.
std::string generated_help();

// The command overview screen, styled or not by the run's styling decision.
std::string overview_screen();

// Prints the command overview screen on standard output.
void print_help();

}  // namespace zentrik
