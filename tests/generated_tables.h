// Tests that committed Unicode tables are what their generator script writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zentrik::testing {

// The standard output of a shell command, or nullopt when it does not run or fails.
std::optional<std::string> command_output(const std::string& command);

// Whether the python3 here reads the Unicode version recorded in `tables` ("Unicode Character
// Database <version>. "), as `script --unicode` prints it; the tables can only be compared then.
bool python_has_unicode_of(const std::filesystem::path& script,
                           const std::filesystem::path& tables);

// Runs `script` into a temporary file and compares it byte for byte with `tables`.
::testing::AssertionResult script_writes(const std::filesystem::path& script,
                                         const std::filesystem::path& tables);

}  // namespace zentrik::testing
