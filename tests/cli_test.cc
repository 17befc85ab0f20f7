// The command line as a user meets it: help, version, usage errors, dispatch and exit statuses.
#include <gtest/gtest.h>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik {
namespace {

using testing::Installation;
using testing::Opts;

// Trailer that every parser error ends with. Only the unknown-argument case puts the usage line
// before it; the missing-value and repeated-argument cases append it directly.
const std::string kMore = "\n\nFor more information, try '--help'.\n";

TEST(Cli, NoOptionPrintsTheOverview) {
  Installation inst;
  // An empty argument list and a lone `--level high` both give the overview with status 0, so a
  // `--level` value on its own selects no command.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--level", "high"}}) {
    const auto r = inst.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Zentrik EDR Agent\nOutil d'administration Windows\n\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("  --help               Affiche cette aide\n\n"));
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, StylingFollowsTheEnvironment) {
  Installation inst;
  // CLICOLOR_FORCE=1 turns styling on even though standard output is a pipe to the test. The next
  // run shows that it also wins over NO_COLOR.
  const auto forced = inst.run({}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_TRUE(forced.out.starts_with("\x1b[1;36mZentrik EDR Agent\x1b[0m\n")) << forced.out;
  const auto forced_over_no_color =
      inst.run({}, Opts().env({"CLICOLOR_FORCE=1", "NO_COLOR=1"}));
  EXPECT_EQ(forced_over_no_color.out, forced.out);
  // Each of these leaves the output unstyled: NO_COLOR, CLICOLOR_FORCE set to 0, and CLICOLOR=1
  // without forcing, because output is not a terminal. Not a single escape byte may appear.
  for (const char* env : {"NO_COLOR=1", "CLICOLOR_FORCE=0", "CLICOLOR=1"}) {
    const auto plain = inst.run({}, Opts().env({env}));
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << env;
  }
}

TEST(Cli, HelpAndVersion) {
  Installation inst;
  const auto help = inst.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "Zentrik EDR Agent - Outil d'administration Windows\n\nUsage: zentrik-edr [OPTIONS]\n"));
  EXPECT_TRUE(help.out.ends_with("  zentrik-edr --config edit        Modifier la configuration\n"));
  // `-h` must print the same text as `--help`, byte for byte.
  EXPECT_EQ(inst.run({"-h"}).out, help.out);

  const auto version = inst.run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zentrik-edr 2.0.2\n");
  EXPECT_EQ(version.err, "");
}

TEST(Cli, UsageErrorsExitWithTwo) {
  Installation inst;
  const std::string usage = "\n\nUsage: zentrik-edr [OPTIONS]";
  // Parser errors go to standard error with status 2 and leave standard output empty. `--stats` or
  // `--level` without a value reports the missing value, and a repeated `--infos` is refused.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--foo"}, "error: unexpected argument '--foo' found" + usage + kMore},
      {{"--stats"}, "error: a value is required for '--stats <STATS>' but none was supplied" + kMore},
      {{"--infos", "--level"},
       "error: a value is required for '--level <LEVEL>' but none was supplied" + kMore},
      {{"--infos", "--infos"}, "error: the argument '--infos' cannot be used multiple times" + kMore},
  };
  for (const auto& [args, err] : cases) {
    const auto r = inst.run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
}

TEST(Cli, UnrecognisedCommandValues) {
  Installation inst;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--config", "Edit"}, "Erreur: Sous-commande inconnue: Edit. Utilisez --config ou --config edit\n"},
      {{"--stats", "foo"}, "Erreur: Type inconnu: foo. Utilisez --stats logs ou --stats threats\n"},
      {{"--stats", "LOGS"}, "Erreur: Type inconnu: LOGS. Utilisez --stats logs ou --stats threats\n"},
      {{"--services", "Start"},
       "Erreur: Action inconnue: Start. Utilisez start, stop, restart ou status\n"},
      {{"--response", "foo"}, "Erreur: Action inconnue: foo\n"},
      {{"--response", "Enable"}, "Erreur: Action inconnue: Enable\n"},
  };
  // Values that the parser accepts but a command does not know give status 1, not 2. Matching is
  // case-sensitive, so LOGS, Edit and Start are refused just like foo.
  for (const auto& [args, err] : cases) {
    const auto r = inst.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
  // With styling forced, only the `Erreur:` prefix is styled; the rest of the message stays plain.
  const auto styled = inst.run({"--stats", "foo"}, Opts().env({"CLICOLOR_FORCE=1"}));
  EXPECT_EQ(styled.err,
            "\x1b[1;31mErreur:\x1b[0m Type inconnu: foo. Utilisez --stats logs ou --stats threats\n");
}

TEST(Cli, DispatchPriority) {
  Installation inst;
  // A readable config.toml lets `--config` succeed, so the first run shows which command won
  // rather than ending in an error.
  inst.write("config.toml", "[sender]\napi_key = \"k\"\n");
  // --config comes before --stats, --services and --response: the file is shown.
  const auto r = inst.run({"--stats", "foo", "--services", "bad", "--config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Configuration:"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // --stats comes before --services: its unrecognised value is what is reported.
  const auto stats = inst.run({"--services", "bad", "--stats", "foo"});
  EXPECT_EQ(stats.status, 1);
  EXPECT_TRUE(stats.err.starts_with("Erreur: Type inconnu: foo")) << stats.err;
  // --services comes before --response.
  const auto services = inst.run({"--response", "bad", "--services", "bad"});
  EXPECT_TRUE(services.err.starts_with("Erreur: Action inconnue: bad. Utilisez")) << services.err;
}

TEST(Cli, CommandErrorsGetTheFinalReport) {
  Installation inst;
  // No config.toml sits beside the binary, so `--config` reads the fallback path, which does not
  // exist. The error reaches the final report with status 1, and its cause is indented under
  // "Caused by:".
  const auto r = inst.run({"--config"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Impossible de lire C:\\Program Files\\Zentrik\\config.toml\n\n"
                   "Caused by:\n    No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace zentrik
