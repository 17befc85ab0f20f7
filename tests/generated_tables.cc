/*
 * Checks that committed Unicode tables are exactly what their Python generator writes, running
 * python3 through popen. command_output collects a shell command's standard output.
 * python_has_unicode_of compares the Unicode version named in the tables with the one the local
 * python3 reports, since the tables can only be compared when the two agree. script_writes
 * regenerates the tables into a temporary directory and compares the two files byte for byte.
 */
#include "generated_tables.h"

#include <cstdio>

#include "blackbox.h"

namespace zentrik::testing {

namespace fs = std::filesystem;

std::optional<std::string> command_output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // A nonzero pclose status, from a command that fails or is not found, discards any output
  // already read.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

bool python_has_unicode_of(const fs::path& script, const fs::path& tables) {
  const std::string text = read_file_or_die(tables);
  const std::string mark = "Unicode Character Database ";
  const size_t at = text.find(mark);
  if (at == std::string::npos) return false;
  const size_t start = at + mark.size();
  // The version is the text after the mark up to the next ". ". If none follows, npos minus start
  // is huge and substr takes the rest of the file.
  const std::string recorded = text.substr(start, text.find(". ", start) - start);
  const auto python = command_output("python3 '" + script.string() + "' --unicode 2>/dev/null");
  return python && *python == recorded + "\n";
}

::testing::AssertionResult script_writes(const fs::path& script, const fs::path& tables) {
  TempDir dir;
  // Same file name as the tables, in a directory that is removed on return.
  const fs::path out = dir.path() / tables.filename();
  if (!command_output("python3 '" + script.string() + "' '" + out.string() + "'")) {
    return ::testing::AssertionFailure() << script.filename().string() << " failed";
  }
  if (read_file_or_die(out) != read_file_or_die(tables)) {
    return ::testing::AssertionFailure() << tables.filename().string() << " differs from what "
                                         << script.filename().string() << " writes";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zentrik::testing
