/*
 * Builds the text printed on standard error for an error and its chain of causes. The first chain
 * entry is the headline. A single cause is indented four spaces. Several causes are numbered from
 * 0, right-aligned in five columns followed by ": ". Continuation lines get seven spaces, which
 * puts them under the first character of the cause text.
 */
#include "cli/report.h"

#include <fmt/format.h>

#include <string_view>

namespace zentrik {
namespace {

// Appends `message` after `first_prefix`, continuing its later lines under `indent`.
void append_indented(std::string* out, std::string_view first_prefix, std::string_view indent,
                     std::string_view message) {
  *out += first_prefix;
  // For "r1\nr2" the loop appends "r1", then a line feed and `indent`, then "r2"; the second
  // `find` returns npos, which ends the loop.
  size_t start = 0;
  for (;;) {
    const size_t end = message.find('\n', start);
    *out += message.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) break;
    *out += '\n';
    *out += indent;
    start = end + 1;
  }
  *out += '\n';
}

}  // namespace

std::string format_error_report(const Error& error) {
  std::string out = "Error: " + error.message();
  const auto& chain = error.chain();
  if (chain.size() > 1) {
    out += "\n\nCaused by:\n";
    if (chain.size() == 2) {
      append_indented(&out, "    ", "    ", chain[1]);
    } else {
      for (size_t i = 1; i < chain.size(); ++i) {
        // The prefix is seven characters for indexes up to 99999, for example "    0: ", which
        // matches the seven-space indent.
        append_indented(&out, fmt::format("{:>5}: ", i - 1), "       ", chain[i]);
      }
    }
    return out;
  }
  // With no causes, the report is the headline alone with its line feed.
  return out + "\n";
}

}  // namespace zentrik
