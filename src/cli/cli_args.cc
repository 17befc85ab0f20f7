/*
 * Parses the command line into the Cli record, driven by a fixed table of options, and builds the
 * two help texts. parse_cli reads the arguments once, left to right. Help or version ends the
 * parse as soon as it is reached. Every other token must be a known "--name" or "--name=value",
 * and an option that takes a value may also take the next argument when that argument does not
 * start with "-". Each option may be given only once. Failures become ParserExit values from
 * usage_error, and assign writes each accepted value into its field.
 */
#include "cli/cli_args.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <string_view>

#include "common/base/console.h"
#include "common/base/utf8.h"

namespace zentrik {
namespace {

// Flag options take no value; Optional options may take one; Required options fail with a usage
// error when they have none.
enum class Arity { kFlag, kOptional, kRequired };

// One option of the command line, in the order of the generated help.
struct OptionSpec {
  std::string_view name;        // without the leading "--"
  Arity arity;
  std::string_view value_name;  // for options that take a value
  std::string_view help;
};

// The table sets the row order of generated_help, and each option's index in it is its slot in
// parse_cli's `seen` array. The array bound must equal the number of entries.
constexpr std::array<OptionSpec, 9> kOptions = {{
    {"setup", Arity::kFlag, "", "Configuration interactive (URL serveur + cle API)"},
    {"infos", Arity::kFlag, "", "Affiche les informations de l'agent et le status des services"},
    {"config", Arity::kOptional, "CONFIG",
     "Affiche ou edite la configuration (--config edit pour editer)"},
    {"stats", Arity::kRequired, "STATS", "Affiche les derniers evenements: logs ou threats"},
    {"level", Arity::kRequired, "LEVEL",
     "Filtre par severite pour --stats threats (all/critical/high/medium/low) [default: all]"},
    {"services", Arity::kOptional, "SERVICES",
     "Gestion des services (start, stop, restart, status)"},
    {"response", Arity::kOptional, "RESPONSE", "Active Response (enable, disable, status)"},
    {"update", Arity::kFlag, "", "Verifier et installer les mises a jour"},
    {"restore-quarantine", Arity::kFlag, "",
     "Restaurer tous les fichiers en quarantaine a leur emplacement d'origine (utilise lors de "
     "la desinstallation)"},
}};

constexpr std::string_view kAbout = "Zentrik EDR Agent - Outil d'administration Windows";
constexpr std::string_view kUsage = "Usage: zentrik-edr [OPTIONS]";
constexpr std::string_view kAfterHelp =
    "EXEMPLES:\n"
    "  zentrik-edr --setup              Configuration interactive\n"
    "  zentrik-edr --infos              Voir le status complet\n"
    "  zentrik-edr --services           Gerer les services\n"
    "  zentrik-edr --stats threats      Voir les dernieres menaces\n"
    "  zentrik-edr --config edit        Modifier la configuration";

// The option as the help and the usage errors show it: "--stats <STATS>", "--config [<CONFIG>]".
std::string display_form(const OptionSpec& option) {
  // The value name is wrapped in brackets only for optional values, so users can tell which values
  // they may leave out.
  switch (option.arity) {
    case Arity::kFlag: return fmt::format("--{}", option.name);
    case Arity::kOptional: return fmt::format("--{} [<{}>]", option.name, option.value_name);
    case Arity::kRequired: return fmt::format("--{} <{}>", option.name, option.value_name);
  }
  // Only reached for a value outside the enum, and then the form is empty.
  return {};
}

// Builds a status-2 exit with empty standard output. Example: for "--foo" the error text is
// "error: unexpected argument '--foo' found", a blank line, the usage line, a blank line, then the
// '--help' hint. Passing false leaves out the usage line.
ParserExit usage_error(std::string_view message, bool with_usage) {
  std::string err = paint(style::bold_red, "error:") + " " + std::string(message) + "\n\n";
  if (with_usage) err += std::string(kUsage) + "\n\n";
  err += "For more information, try '--help'.\n";
  return ParserExit{2, "", std::move(err)};
}

// Stores a value into the record's field for `option`.
void assign(Cli& cli, std::string_view name, std::optional<std::string> value) {
  // Flags ignore `value`, because parse_cli has already rejected a value given to a flag.
  if (name == "setup") cli.setup = true;
  if (name == "infos") cli.infos = true;
  if (name == "update") cli.update = true;
  if (name == "restore-quarantine") cli.restore_quarantine = true;
  // The inner optional is kept as it is: "--config" alone stores a present field with no value,
  // while "--config=" stores an empty string.
  if (name == "config") cli.config = std::move(value);
  if (name == "services") cli.services = std::move(value);
  if (name == "response") cli.response = std::move(value);
  if (name == "stats") cli.stats = std::move(value);
  // `level` is required, so parse_cli has already rejected the case with no value; value_or only
  // unwraps here.
  if (name == "level") cli.level = std::move(value).value_or("");
}

}  // namespace

// Rows are indented six blanks so that option names line up with the "--help" and "--version"
// rows. Every left column is padded to the widest one plus two blanks. Example: "      --services
// [<SERVICES>]" is 29 characters wide, so every description starts after 31.
std::string generated_help() {
  std::vector<std::pair<std::string, std::string_view>> rows;
  for (const auto& option : kOptions) rows.emplace_back("      " + display_form(option), option.help);
  rows.emplace_back("  -h, --help", "Print help");
  rows.emplace_back("  -V, --version", "Print version");
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());

  std::string out = fmt::format("{}\n\n{}\n\nOptions:\n", kAbout, kUsage);
  for (const auto& [left, help] : rows) out += fmt::format("{:<{}}  {}\n", left, width, help);
  out += fmt::format("\n{}\n", kAfterHelp);
  return out;
}

std::variant<Cli, ParserExit> parse_cli(const std::vector<std::string>& args) {
  Cli cli;
  // Indexed like kOptions; used to reject a second use of any option, whatever form it takes.
  std::array<bool, kOptions.size()> seen{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Tokens are handled in order, so "--setup --help" prints help, while an error in an earlier
    // token wins over a later help.
    if (arg == "-h" || arg == "--help") return ParserExit{0, generated_help(), ""};
    if (arg == "-V" || arg == "--version") {
      return ParserExit{0, fmt::format("{} {}\n", kProgramName, kToolVersion), ""};
    }
    const auto unexpected = [&] {
      return usage_error(fmt::format("unexpected argument '{}' found", utf8_lossy(arg)), true);
    };
    // Catches single-dash tokens such as "-x", a bare "--", and stray words such as "extra" after
    // a flag.
    if (!arg.starts_with("--") || arg.size() == 2) return unexpected();

    const std::string_view body = std::string_view(arg).substr(2);
    // Split at the first '=' only: "--config=a=b" gives the name "config" and the value "a=b".
    // With no '=', `name` is the whole body.
    const size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    const OptionSpec* option = nullptr;
    size_t index = 0;
    for (; index < kOptions.size(); ++index) {
      if (kOptions[index].name == name) {
        option = &kOptions[index];
        break;
      }
    }
    if (option == nullptr) return unexpected();
    // Checked before the value is read, so "--config --config=edit" is reported as a duplicate.
    if (seen[index]) {
      return usage_error(
          fmt::format("the argument '{}' cannot be used multiple times", display_form(*option)),
          false);
    }
    seen[index] = true;

    std::optional<std::string> value;
    // A value after '=' is taken verbatim, even when empty or starting with a dash:
    // "--response=-x" yields "-x".
    if (eq != std::string_view::npos) {
      value = std::string(body.substr(eq + 1));
      if (option->arity == Arity::kFlag) {
        return usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                       utf8_lossy(*value), display_form(*option)),
                           true);
      }
    } else if (option->arity != Arity::kFlag && i + 1 < args.size() &&
               !args[i + 1].starts_with("-")) {
      value = args[++i];
    }
    // "--stats --level=high" fails here: the following token starts with a dash, so --stats gets
    // no value.
    if (option->arity == Arity::kRequired && !value) {
      return usage_error(
          fmt::format("a value is required for '{}' but none was supplied", display_form(*option)),
          false);
    }
    // Only values are checked here. An option name with bad bytes already failed as unknown, and
    // utf8_lossy made it printable.
    if (value && !is_valid_utf8(*value)) {
      return usage_error("invalid UTF-8 was detected in one or more arguments", true);
    }
    assign(cli, option->name, std::move(value));
  }
  return cli;
}

// Hand-laid screen whose padding counts from the plain command text, so escape codes added by
// paint do not shift the columns. Example: "--setup" is 7 characters, plus 14 blanks, after a
// 2-blank indent, puts the description at column 24. The longest commands get only two blanks and
// run past that column.
std::string overview_screen() {
  struct Row {
    std::string_view command;
    int spaces;
    std::string_view description;
  };
  static constexpr Row kRows[] = {
      {"--setup", 14, "Configuration interactive (URL serveur + cle API)"},
      {"--infos", 14, "Affiche version, status services, kernel, regles"},
      {"--config", 13, "Affiche la configuration actuelle"},
      {"--config edit", 8, "Ouvre config.toml dans notepad"},
      {"--services", 11, "Affiche le status des services"},
      {"--services start", 5, "Demarre tous les services"},
      {"--services stop", 6, "Arrete tous les services"},
      {"--services restart", 3, "Redemarre tous les services"},
      {"--response", 11, "Affiche le status de l'Active Response"},
      {"--response enable", 4, "Active l'Active Response"},
      {"--response disable", 3, "Desactive l'Active Response"},
      {"--stats logs", 9, "Affiche les derniers logs collectes"},
      {"--stats threats", 6, "Affiche toutes les menaces detectees"},
      {"--stats threats --level critical", 2, "Filtre par severite"},
      {"--update", 13, "Verifier et installer les mises a jour"},
      {"--restore-quarantine", 2, "Restaurer tous les fichiers en quarantaine"},
      {"--help", 15, "Affiche cette aide"},
  };
  std::string out = paint(style::bold_cyan, "Zentrik EDR Agent") + "\n";
  out += paint(style::dim, "Outil d'administration Windows") + "\n\n";
  out += paint(style::bold_yellow, "COMMANDES DISPONIBLES:") + "\n\n";
  for (const auto& row : kRows) {
    out += "  " + paint(style::bold_green, row.command) +
           std::string(static_cast<size_t>(row.spaces), ' ') + std::string(row.description) +
           "\n";
  }
  out += "\n";
  return out;
}

// fputs adds no newline; the screen already ends with a blank line.
void print_help() { std::fputs(overview_screen().c_str(), stdout); }

}  // namespace zentrik
