// The final report of a command's error, as `main` prints it on standard error.
#pragma once

#include <string>

#include "common/base/error.h"

namespace zentrik {

// "Error: " and the outermost message; then, when there are causes, an empty line,
// "Caused by:" and the causes (one indented by four spaces, several numbered in a field of five
// columns); a cause of several lines continues under its first line. Ends with a newline.
std::string format_error_report(const Error& error);

}  // namespace zentrik
