// How long one configuration load takes: every command that needs the configuration loads it
// once per run, so this is a fixed cost of `--infos`, `--stats` and `--update`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/app_config.h"
#include "config_samples.h"

namespace zentrik::bench {
namespace {

namespace fs = std::filesystem;

// A temporary installation directory holding one configuration file, removed at the end.
class ConfigDir {
 public:
  // `extension` empty: no configuration file at all.
  ConfigDir(std::string_view extension, std::string_view content) {
    std::string pattern = (fs::temp_directory_path() / "zentrik-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    if (dir_.empty() || extension.empty()) return;
    std::ofstream file(dir_ / ("config." + std::string(extension)), std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ~ConfigDir() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  ConfigDir(const ConfigDir&) = delete;
  ConfigDir& operator=(const ConfigDir&) = delete;

  bool ok() const { return !dir_.empty(); }

  AppConfig::LoadOptions options(std::vector<std::string> environment) const {
    AppConfig::LoadOptions options;
    options.base_path = dir_ / "config";
    options.environment = std::move(environment);
    options.exe_dir = dir_;
    return options;
  }

 private:
  fs::path dir_;
};

// An environment like a login shell's, with the three overrides an installer typically sets.
std::vector<std::string> typical_environment() {
  std::vector<std::string> env = {
      "HOME=/var/root",
      "SHELL=/bin/zsh",
      "USER=root",
      "LOGNAME=root",
      "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
      "LANG=fr_FR.UTF-8",
      "TERM=xterm-256color",
      "TMPDIR=/var/folders/zz/zyxvpxvq6csfxvn_n0000000000000/T/",
      "EDR__SENDER__SERVER_URL=https://edr.example.org/api/edr",
      "EDR__LOGGING__LEVEL=debug",
      "EDR__COLLECTE_THREATS__RESPONSE__ENABLED=true",
  };
  for (int i = 0; i < 30; ++i) env.push_back("UNRELATED_" + std::to_string(i) + "=value");
  return env;
}

// Loads `content` (a file with `extension`) under `environment`, checking once that it yields
// the sample's values, so a format that loads nothing cannot pass for a fast one.
void load(benchmark::State& state, std::string_view extension, std::string_view content,
          std::vector<std::string> environment, bool expect_sample) {
  const ConfigDir dir(extension, content);
  if (!dir.ok()) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const AppConfig::LoadOptions options = dir.options(std::move(environment));
  const auto first = AppConfig::load_from(options);
  if (!first) {
    state.SkipWithError(("load failed: " + first.error().message()).c_str());
    return;
  }
  if (expect_sample && (first->agent.hostname != "mac-studio-07" ||
                        first->collecte_dlp.network.blocked_domains.size() != 8)) {
    state.SkipWithError("the loaded values are not the sample's");
    return;
  }
  for (auto _ : state) {
    auto config = AppConfig::load_from(options);
    benchmark::DoNotOptimize(config);
  }
}

BENCHMARK_CAPTURE(load, defaults_only, "", "", {}, false);
BENCHMARK_CAPTURE(load, toml, "toml", kConfigToml, {}, true);
BENCHMARK_CAPTURE(load, json, "json", kConfigJson, {}, true);
BENCHMARK_CAPTURE(load, yaml, "yaml", kConfigYaml, {}, true);
BENCHMARK_CAPTURE(load, toml_with_environment, "toml", kConfigToml, typical_environment(), true);

}  // namespace
}  // namespace zentrik::bench

BENCHMARK_MAIN();
