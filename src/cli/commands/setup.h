// `--setup`: asks for the server URL and the API key and stores them in config.toml.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/base/error.h"

namespace zentrik {

// One answer read from `in`: the line without its line feed, empty at end of input. Fails with
// the system's error when reading fails, or "stream did not contain valid UTF-8".
Result<std::string> read_answer(std::FILE* in);

// One answer read from `in` with the terminal's echo off while it is typed, when `in` is a
// terminal (echo is restored before returning, and on SIGINT, SIGTERM or SIGHUP before the signal
// takes its course), followed by a newline on `out`. Otherwise as read_answer.
Result<std::string> read_hidden_answer(std::FILE* in, std::FILE* out);

// The setup dialogue on `in` and `out`, writing the answers into the config.toml at `path`.
Status run_setup(std::FILE* in, std::FILE* out, const std::filesystem::path& path);

}  // namespace zentrik
