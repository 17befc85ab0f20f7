// Fuzz target: the whole load. The first byte picks the source: one of the seven file
// extensions (the rest of the input is the file), or the environment (the rest, one
// "NAME=value" entry per line). The load must give a record or an error, never crash or hang.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/app_config.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {"toml", "json", "yaml", "yml", "ini", "ron", "json5"};
constexpr size_t kSources = std::size(kExtensions) + 1;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "zentrik-loader-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    return fs::path(pattern);
  }();
  return dir;
}

void remove_files() {
  for (const char* extension : kExtensions) {
    std::error_code ec;
    fs::remove(work_dir() / (std::string("config.") + extension), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t source = data[0] % kSources;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  zentrik::AppConfig::LoadOptions options;
  options.base_path = work_dir() / "config";
  options.exe_dir = "/opt/edr";
  remove_files();
  if (source < std::size(kExtensions)) {
    std::ofstream(work_dir() / (std::string("config.") + kExtensions[source]), std::ios::binary)
        << rest;
  } else {
    size_t start = 0;
    while (start <= rest.size()) {
      const size_t end = std::min(rest.find('\n', start), rest.size());
      options.environment.emplace_back(rest.substr(start, end - start));
      start = end + 1;
    }
  }

  auto config = zentrik::AppConfig::load_from(options);
  if (config) {
    // Loaded records always have their directories made absolute.
    if (!config->agent.data_dir.is_absolute()) __builtin_trap();
  } else if (config.error().message().empty()) {
    __builtin_trap();
  }
  return 0;
}
