// `--stats logs` and `--stats threats`: the latest collected log events, and the threat
// detections with a summary per severity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/error.h"

namespace zentrik {

// `--stats logs` reads only the last kLogWindow bytes of logs.jsonl and shows at most
// kLogLinesShown lines of them.
inline constexpr uint64_t kLogWindow = 81920;
inline constexpr size_t kLogLinesShown = 20;

// The lines `--stats logs` considers, oldest first: those of the last kLogWindow bytes of the
// file, as it was when opened, split at "\n" (a "\r" before it removed), without the first line
// when the window starts after the file's first byte, without the lines that are not UTF-8,
// trimmed, without the empty ones, and at most the last kLogLinesShown of them. A file that cannot
// be opened has no lines. Fails with the system's error when the size cannot be read or the
// position cannot be set.
Result<std::vector<std::string>> log_tail_lines(const std::filesystem::path& path);

// Prints the `--stats logs` report of the log file at `path` to `out`.
Status show_log_tail(const std::filesystem::path& path, std::FILE* out);

// Prints the `--stats threats` report of the threat file at `path` to `out`, with `level` the
// severity filter as typed ("all" in any letter case shows every record). The file is read as a
// stream; a read error ends it like the end of the file.
void show_threats(const std::filesystem::path& path, std::string_view level, std::FILE* out);

}  // namespace zentrik
