// Quarantine indexes for the tests of --restore-quarantine.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace zentrik::testing {

// A pending file entry `id` whose file, stored at `stored`, goes back to `original`.
nlohmann::json quarantined_file(const std::string& id, const std::filesystem::path& original,
                                const std::filesystem::path& stored);

// The text of an index holding `items`, every one of them counted as a quarantined file.
std::string quarantine_index(const nlohmann::json& items);

}  // namespace zentrik::testing
