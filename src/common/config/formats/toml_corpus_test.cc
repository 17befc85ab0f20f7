// The toml-test corpus through the TOML reader and through the whole load. Valid documents are
// those that the TOML 1.0 list marks valid; invalid ones are those that both the 1.0 and the
// 1.1 lists mark invalid. Documents that only TOML 1.1 accepts are in neither set: toml++ 3.3
// reads TOML 1.0.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox.h"
#include "common/base/utf8.h"
#include "common/config/app_config.h"
#include "common/config/file_source.h"
#include "common/config/formats/toml_format.h"

namespace zentrik::config {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(ZENTRIK_CORPORA_DIR) / "toml-test";

std::set<std::string> listed(const std::string& list, const std::string& prefix) {
  std::set<std::string> names;
  std::ifstream in(kCorpus / list);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix) && line.ends_with(".toml")) names.insert(line);
  }
  return names;
}

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> valid_documents() {
  const auto names = listed("files-toml-1.0.0", "valid/");
  return {names.begin(), names.end()};
}

std::vector<std::string> invalid_documents() {
  const auto v10 = listed("files-toml-1.0.0", "invalid/");
  const auto v11 = listed("files-toml-1.1.0", "invalid/");
  std::vector<std::string> both;
  for (const auto& name : v10) {
    if (v11.contains(name)) both.push_back(name);
  }
  return both;
}

// The document as config.toml of a fresh directory, loaded with nothing else.
Result<AppConfig> load_as_config(const std::string& content, std::string* shown) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "config.toml", content);
  *shown = display_path(dir.path() / "config.toml", fs::current_path());
  return AppConfig::load_from(
      {.base_path = dir.path() / "config", .environment = {}, .managed = {}, .exe_dir = "/x"});
}

TEST(TomlCorpus, ListsAreThere) {
  EXPECT_GT(valid_documents().size(), 150u);
  EXPECT_GT(invalid_documents().size(), 400u);
}

TEST(TomlCorpus, EveryValidDocumentParses) {
  std::vector<std::string> failures;
  for (const std::string& name : valid_documents()) {
    auto doc = parse_toml_config(bytes_of(kCorpus / name), name);
    if (!doc) failures.push_back(name + ": " + doc.error().message());
  }
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(TomlCorpus, EveryValidDocumentLoadsAsConfiguration) {
  // Their keys are not ours, so they are ignored; a document that happens to use one of our
  // keys with another type may fail, but only with a clean type error.
  std::vector<std::string> failures;
  for (const std::string& name : valid_documents()) {
    std::string shown;
    auto config = load_as_config(bytes_of(kCorpus / name), &shown);
    if (config) continue;
    const std::string& message = config.error().message();
    if (!message.starts_with("invalid type: ") || !message.ends_with(" in " + shown)) {
      failures.push_back(name + ": " + message);
    }
  }
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(TomlCorpus, EveryInvalidDocumentIsRefused) {
  std::vector<std::string> failures;
  for (const std::string& name : invalid_documents()) {
    auto doc = parse_toml_config(bytes_of(kCorpus / name), name);
    if (doc) failures.push_back(name);
  }
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(TomlCorpus, EveryInvalidDocumentFailsTheLoadCleanly) {
  // A file that is not UTF-8 is not read at all, so it gives the defaults; every other invalid
  // document stops the load with the parser's message and the file's path.
  std::vector<std::string> failures;
  for (const std::string& name : invalid_documents()) {
    const std::string content = bytes_of(kCorpus / name);
    std::string shown;
    auto config = load_as_config(content, &shown);
    if (!is_valid_utf8(content)) {
      if (!config) failures.push_back(name + " (not UTF-8): " + config.error().message());
      continue;
    }
    if (config) {
      failures.push_back(name + ": loaded");
    } else if (!config.error().message().starts_with("TOML parse error at line ") ||
               !config.error().message().ends_with(" in " + shown)) {
      failures.push_back(name + ": " + config.error().message());
    }
  }
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
}  // namespace zentrik::config
