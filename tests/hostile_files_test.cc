// Files an administrator or an attacker may leave where the tool reads: deep nesting, endless or
// blocking files, expanding aliases. Each is refused with a clear error and changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "blackbox.h"
#include "run_options.h"

namespace zentrik::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// One dotted key of 200 000 parts: the TOML library recurses once per part.
std::string deep_dotted_key() {
  std::string text = "[sender]\napi_key = \"k\"\n\n";
  for (int i = 0; i < 200'000; ++i) text += "a.";
  text += "a = 1\n";
  return text;
}

TEST(HostileFiles, DeepDottedKeyIsRefusedByEveryRewriteAndLeftAsItIs) {
  const std::string deep = deep_dotted_key();
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {{{"--setup"}, "https://a.example\nkey\n"}, {{"--response", "enable"}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Installation inst;
    inst.write("config.toml", deep);
    const auto result = inst.run(c.args, Opts().input(c.input).env({"NO_COLOR=1"}));
    EXPECT_EQ(result.status, 1) << result.err;
    const std::string path = (inst.dir() / "config.toml").string();
    EXPECT_THAT(result.err, HasSubstr("Error: Impossible d'ecrire " + path +
                                      "\n\nCaused by:\n"
                                      "    TOML parse error at line 4, column "));
    EXPECT_THAT(result.err, HasSubstr("nested deeper than 128 levels\n"));
    EXPECT_EQ(inst.read("config.toml"), deep);
  }
}

TEST(HostileFiles, DeepValuesAreReadWithoutCrashing) {
  // A deep inline value inside the Active Response table, and a deep key for the loader.
  std::string deep_value = "[collecte_threats.response]\nenabled = {";
  for (int i = 0; i < 100'000; ++i) deep_value += "a.";
  deep_value += "a = 1}\n";
  Installation inst;
  inst.write("config.toml", deep_value);
  const auto status = inst.run({"--response"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("Active Response:    DESACTIVE\n"));
  const auto shown = inst.run({"--config"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(shown.status, 0) << shown.err;
}

// Every command that reads config.toml, with what it needs to get that far.
struct Reader {
  std::vector<std::string> args;
  std::string input;
};
const Reader kReaders[] = {{{"--config"}, ""},
                           {{"--response"}, ""},
                           {{"--response", "disable"}, ""},
                           {{"--setup"}, "\n\n"}};

TEST(HostileFiles, OnlyRegularFilesOfSaneSizeAreRead) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string error;  // after the path
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       " is not a regular file\n"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       " is not a regular file\n"},
      {"65 MiB file",
       [](const fs::path& p) {
         write_file(p, "");
         fs::resize_file(p, (size_t{64} << 20) + 1);  // sparse: costs no disk
       },
       " is larger than 67108864 bytes\n"},
  };
  for (const Case& c : cases) {
    Installation inst;
    const fs::path path = inst.dir() / "config.toml";
    c.make(path);
    const auto kind = fs::symlink_status(path).type();
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(std::string(c.name) + " " + reader.args.back());
      const auto result = inst.run(reader.args, Opts().input(reader.input).env({"NO_COLOR=1"}));
      EXPECT_EQ(result.status, 1);
      EXPECT_THAT(result.err, HasSubstr(path.string() + c.error));
      EXPECT_THAT(result.out, Not(HasSubstr("OK")));
    }
    EXPECT_EQ(fs::symlink_status(path).type(), kind);
  }
}

TEST(HostileFiles, ExpandingYamlAliasesAreRefused) {
  // One string of 1 MB, aliased 3000 times: 3 GB once loaded.
  std::string text = "sender:\n  api_key: &k " + std::string(1 << 20, 'k') + "\n  copies: [";
  for (int i = 0; i < 3000; ++i) text += i ? ", *k" : "*k";
  text += "]\n";
  Installation inst;
  inst.write("config.yaml", text);
  const auto result = inst.run({"--stats", "logs"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("Error: YAML parse error at line 3, column "));
  EXPECT_THAT(result.err, HasSubstr("expands to more than "));
}

// The agent's own files in the data directory are read or ignored, never waited on: a FIFO in
// their place (no writer) is taken as no file, and stays as it is.
TEST(HostileFiles, FifosInTheDataDirectoryAreIgnored) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    std::string expected;  // in standard output
  };
  const Case cases[] = {
      {"sender_status.json", {"--infos"}, "    Logs: Aucun envoi\n    Threats: Aucun envoi\n"},
      {"logs.jsonl", {"--stats", "logs"}, "  Aucun log\n"},
      {"threats.jsonl", {"--stats", "threats"}, "  TOTAL:    0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Installation inst;
    fs::create_directories(inst.dir() / "data");
    const fs::path path = inst.dir() / "data" / c.file;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const auto result = inst.run(c.args, Opts().env({"NO_COLOR=1"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.expected));
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
  }
}

// A quarantine index that is a FIFO cannot be read: the release fails and changes nothing, never
// taking it for an empty quarantine.
TEST(HostileFiles, FifoInPlaceOfTheQuarantineIndexIsAnError) {
  Installation inst;
  fs::create_directories(inst.dir() / "data");
  const fs::path path = inst.dir() / "data" / "quarantine.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const auto result = inst.run({"--restore-quarantine"}, Opts().env({"NO_COLOR=1"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Impossible de lire " + path.string() + "\n\nCaused by:\n    " +
                            path.string() + " is not a regular file\n");
  EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace zentrik::testing
