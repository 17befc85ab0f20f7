/*
 * Tests the parser, the generated help and the overview screen. parse_ok and parse_exit each
 * expect one alternative of the variant and record a test failure when the other comes back.
 * Table-driven cases cover how tokens turn into values, exact usage-error texts and the precedence
 * of help and version. Other tests compare whole help and overview texts and check the description
 * columns line by line. Any test that turns styling on turns it off again, so later comparisons
 * see plain text.
 */
#include "cli/cli_args.h"

#include <gtest/gtest.h>

#include "common/base/console.h"

namespace zentrik {
namespace {

using Args = std::vector<std::string>;
using Opt = std::optional<std::optional<std::string>>;
// The three states of the config, services and response fields: absent, given without a value,
// given with a value.
const Opt kAbsent = std::nullopt;
const Opt kNoValue = std::optional<std::string>();
Opt with(std::string value) { return std::optional<std::string>(std::move(value)); }

// After a failure it returns a default record, so the caller's comparison still runs and reports
// its own mismatch.
Cli parse_ok(const Args& args) {
  auto parsed = parse_cli(args);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) {
    ADD_FAILURE() << "parser exited: " << exit->err;
    return {};
  }
  return std::get<Cli>(parsed);
}

// Returns a default ParserExit when a record comes back, so the caller's status and text checks
// still run.
ParserExit parse_exit(const Args& args) {
  auto parsed = parse_cli(args);
  if (auto* exit = std::get_if<ParserExit>(&parsed)) return *exit;
  ADD_FAILURE() << "parser returned a record";
  return {};
}

// With no arguments every field keeps its default, including level "all".
TEST(ParseCli, NoArgumentsGivesEmptyRecord) {
  const Cli cli = parse_ok({});
  EXPECT_EQ(cli, Cli{});
  EXPECT_FALSE(cli.setup);
  EXPECT_EQ(cli.config, kAbsent);
  EXPECT_EQ(cli.level, "all");
}

TEST(ParseCli, TokenRules) {
  struct Case {
    Args args;
    Cli expected;
  };
  // Starts from a default record and applies only the expected changes, so each case lists just
  // the fields it sets.
  auto make = [](auto&& fill) {
    Cli cli;
    fill(cli);
    return cli;
  };
  // Values are stored as typed: "CRITICAL" and "Start" keep their letter case, and "--stats foo"
  // is accepted because the parser does not check the words themselves.
  const std::vector<Case> cases = {
      {{"--setup"}, make([](Cli& c) { c.setup = true; })},
      {{"--setup", "--infos"}, make([](Cli& c) { c.setup = c.infos = true; })},
      {{"--config"}, make([](Cli& c) { c.config = kNoValue; })},
      {{"--config", "edit"}, make([](Cli& c) { c.config = with("edit"); })},
      {{"--config=edit"}, make([](Cli& c) { c.config = with("edit"); })},
      {{"--config="}, make([](Cli& c) { c.config = with(""); })},
      {{"--config", "--infos"}, make([](Cli& c) { c.config = kNoValue, c.infos = true; })},
      {{"--services", "--infos"}, make([](Cli& c) { c.services = kNoValue, c.infos = true; })},
      {{"--response", "enable"}, make([](Cli& c) { c.response = with("enable"); })},
      {{"--response=-x"}, make([](Cli& c) { c.response = with("-x"); })},
      {{"--stats", "logs"}, make([](Cli& c) { c.stats = "logs"; })},
      {{"--stats=threats", "--level", "CRITICAL"},
       make([](Cli& c) { c.stats = "threats", c.level = "CRITICAL"; })},
      {{"--level", "high"}, make([](Cli& c) { c.level = "high"; })},
      {{"--update", "--restore-quarantine"},
       make([](Cli& c) { c.update = c.restore_quarantine = true; })},
      {{"--stats", "foo", "--services", "Start"},
       make([](Cli& c) { c.stats = "foo", c.services = with("Start"); })},
  };
  for (const auto& c : cases) {
    // Labels any failure with the argument list of its case.
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parse_ok(c.args), c.expected);
  }
}

// Unknown tokens, a value given to a flag, and bad UTF-8 print the usage line. Missing values and
// duplicates do not. The last case expects the 0xff byte to appear as the UTF-8 replacement
// character.
TEST(ParseCli, UsageErrors) {
  const std::string more = "\n\nFor more information, try '--help'.\n";
  const std::string usage = "\n\nUsage: zentrik-edr [OPTIONS]";
  struct Case {
    Args args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--foo"}, "error: unexpected argument '--foo' found" + usage + more},
      {{"infos"}, "error: unexpected argument 'infos' found" + usage + more},
      {{"--setup", "extra"}, "error: unexpected argument 'extra' found" + usage + more},
      {{"-x"}, "error: unexpected argument '-x' found" + usage + more},
      {{"--"}, "error: unexpected argument '--' found" + usage + more},
      {{"--services", "-x"}, "error: unexpected argument '-x' found" + usage + more},
      {{"--stats"}, "error: a value is required for '--stats <STATS>' but none was supplied" + more},
      {{"--level"}, "error: a value is required for '--level <LEVEL>' but none was supplied" + more},
      {{"--stats", "--level=high"},
       "error: a value is required for '--stats <STATS>' but none was supplied" + more},
      {{"--setup", "--setup"}, "error: the argument '--setup' cannot be used multiple times" + more},
      {{"--config", "--config=edit"},
       "error: the argument '--config [<CONFIG>]' cannot be used multiple times" + more},
      {{"--stats", "logs", "--stats", "threats"},
       "error: the argument '--stats <STATS>' cannot be used multiple times" + more},
      {{"--level", "a", "--level", "b"},
       "error: the argument '--level <LEVEL>' cannot be used multiple times" + more},
      {{"--setup=yes"},
       "error: unexpected value 'yes' for '--setup' found; no more were expected" + usage + more},
      {{"--stats", "\xff"}, "error: invalid UTF-8 was detected in one or more arguments" + usage + more},
      {{"--\xff"}, "error: unexpected argument '--\xEF\xBF\xBD' found" + usage + more},
  };
  // With styling off, "error:" carries no escape codes and the texts compare as written.
  set_styling(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParserExit exit = parse_exit(c.args);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, c.err);
  }
}

// Only the "error:" word is wrapped in the bold red sequence; the message after it stays plain.
TEST(ParseCli, UsageErrorIsStyledWhenStylingIsOn) {
  set_styling(true);
  const ParserExit exit = parse_exit({"--foo"});
  // Reset before the assertion, so a failing check cannot leave styling on for the next tests.
  set_styling(false);
  EXPECT_TRUE(exit.err.starts_with("\x1b[1;31merror:\x1b[0m unexpected argument '--foo' found"));
}

// A help or version token anywhere in the list wins over the other options.
TEST(ParseCli, HelpAndVersionWinWhereverTheyStand) {
  for (const Args& args : {Args{"-h"}, Args{"--help"}, Args{"--setup", "--help"}}) {
    const ParserExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.out, generated_help());
    EXPECT_EQ(exit.err, "");
  }
  for (const Args& args : {Args{"-V"}, Args{"--version"}, Args{"--infos", "-V"}}) {
    const ParserExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    // The expected text pins the current value of kToolVersion; changing that constant means
    // changing this line too.
    EXPECT_EQ(exit.out, "zentrik-edr 2.0.2\n");
  }
}

// Pins the exact layout, including the 29-character left column set by the widest option rows.
TEST(GeneratedHelp, IsExact) {
  EXPECT_EQ(generated_help(),
            "Zentrik EDR Agent - Outil d'administration Windows\n"
            "\n"
            "Usage: zentrik-edr [OPTIONS]\n"
            "\n"
            "Options:\n"
            "      --setup                  Configuration interactive (URL serveur + cle API)\n"
            "      --infos                  Affiche les informations de l'agent et le status des "
            "services\n"
            "      --config [<CONFIG>]      Affiche ou edite la configuration (--config edit pour "
            "editer)\n"
            "      --stats <STATS>          Affiche les derniers evenements: logs ou threats\n"
            "      --level <LEVEL>          Filtre par severite pour --stats threats "
            "(all/critical/high/medium/low) [default: all]\n"
            "      --services [<SERVICES>]  Gestion des services (start, stop, restart, status)\n"
            "      --response [<RESPONSE>]  Active Response (enable, disable, status)\n"
            "      --update                 Verifier et installer les mises a jour\n"
            "      --restore-quarantine     Restaurer tous les fichiers en quarantaine a leur "
            "emplacement d'origine (utilise lors de la desinstallation)\n"
            "  -h, --help                   Print help\n"
            "  -V, --version                Print version\n"
            "\n"
            "EXEMPLES:\n"
            "  zentrik-edr --setup              Configuration interactive\n"
            "  zentrik-edr --infos              Voir le status complet\n"
            "  zentrik-edr --services           Gerer les services\n"
            "  zentrik-edr --stats threats      Voir les dernieres menaces\n"
            "  zentrik-edr --config edit        Modifier la configuration\n");
}

// The two longest commands are followed by two blanks only and so run past the shared description
// column.
const char* const kOverviewPlain =
    "Zentrik EDR Agent\n"
    "Outil d'administration Windows\n"
    "\n"
    "COMMANDES DISPONIBLES:\n"
    "\n"
    "  --setup              Configuration interactive (URL serveur + cle API)\n"
    "  --infos              Affiche version, status services, kernel, regles\n"
    "  --config             Affiche la configuration actuelle\n"
    "  --config edit        Ouvre config.toml dans notepad\n"
    "  --services           Affiche le status des services\n"
    "  --services start     Demarre tous les services\n"
    "  --services stop      Arrete tous les services\n"
    "  --services restart   Redemarre tous les services\n"
    "  --response           Affiche le status de l'Active Response\n"
    "  --response enable    Active l'Active Response\n"
    "  --response disable   Desactive l'Active Response\n"
    "  --stats logs         Affiche les derniers logs collectes\n"
    "  --stats threats      Affiche toutes les menaces detectees\n"
    "  --stats threats --level critical  Filtre par severite\n"
    "  --update             Verifier et installer les mises a jour\n"
    "  --restore-quarantine  Restaurer tous les fichiers en quarantaine\n"
    "  --help               Affiche cette aide\n"
    "\n";

// Styling off must give exactly the plain screen.
TEST(OverviewScreen, PlainIsExact) {
  set_styling(false);
  EXPECT_EQ(overview_screen(), kOverviewPlain);
}

// Checks that each description starts at its expected column, counted from 1, with at least two
// blanks before it.
TEST(OverviewScreen, DescriptionsStartInTheirColumns) {
  set_styling(false);
  const std::string screen = overview_screen();
  size_t start = 0;
  int rows = 0;
  while (start < screen.size()) {
    const size_t end = screen.find('\n', start);
    const std::string line = screen.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with("  --")) continue;
    ++rows;
    // Columns count from 1: the description starts after two blanks at least.
    size_t column = 24;
    if (line.starts_with("  --stats threats --level")) column = 37;
    if (line.starts_with("  --restore-quarantine")) column = 25;
    ASSERT_GT(line.size(), column) << line;
    EXPECT_NE(line[column - 1], ' ') << line;
    EXPECT_EQ(line.substr(column - 3, 2), "  ") << line;
  }
  // One row per entry of the screen's table.
  EXPECT_EQ(rows, 17);
}

// The padding comes after each reset code, so the visible columns match the plain screen.
TEST(OverviewScreen, StyledIsExact) {
  set_styling(true);
  const std::string screen = overview_screen();
  set_styling(false);
  const char* const expected =
      "\x1b[1;36mZentrik EDR Agent\x1b[0m\n"
      "\x1b[2mOutil d'administration Windows\x1b[0m\n"
      "\n"
      "\x1b[1;33mCOMMANDES DISPONIBLES:\x1b[0m\n"
      "\n"
      "  \x1b[1;32m--setup\x1b[0m              Configuration interactive (URL serveur + cle API)\n"
      "  \x1b[1;32m--infos\x1b[0m              Affiche version, status services, kernel, regles\n"
      "  \x1b[1;32m--config\x1b[0m             Affiche la configuration actuelle\n"
      "  \x1b[1;32m--config edit\x1b[0m        Ouvre config.toml dans notepad\n"
      "  \x1b[1;32m--services\x1b[0m           Affiche le status des services\n"
      "  \x1b[1;32m--services start\x1b[0m     Demarre tous les services\n"
      "  \x1b[1;32m--services stop\x1b[0m      Arrete tous les services\n"
      "  \x1b[1;32m--services restart\x1b[0m   Redemarre tous les services\n"
      "  \x1b[1;32m--response\x1b[0m           Affiche le status de l'Active Response\n"
      "  \x1b[1;32m--response enable\x1b[0m    Active l'Active Response\n"
      "  \x1b[1;32m--response disable\x1b[0m   Desactive l'Active Response\n"
      "  \x1b[1;32m--stats logs\x1b[0m         Affiche les derniers logs collectes\n"
      "  \x1b[1;32m--stats threats\x1b[0m      Affiche toutes les menaces detectees\n"
      "  \x1b[1;32m--stats threats --level critical\x1b[0m  Filtre par severite\n"
      "  \x1b[1;32m--update\x1b[0m             Verifier et installer les mises a jour\n"
      "  \x1b[1;32m--restore-quarantine\x1b[0m  Restaurer tous les fichiers en quarantaine\n"
      "  \x1b[1;32m--help\x1b[0m               Affiche cette aide\n"
      "\n";
  EXPECT_EQ(screen, expected);
}

}  // namespace
}  // namespace zentrik
