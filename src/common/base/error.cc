/*
 * Builds errno messages and pushes each context message to the front of the chain, so message() is
 * always the last one added.
 */
#include "common/base/error.h"

#include <cstring>
#include <string>

namespace zentrik {

Error Error::from_errno(int err) {
  return Error(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

Error& Error::context(std::string message) & {
  chain_.insert(chain_.begin(), std::move(message));
  return *this;
}

Error&& Error::context(std::string message) && {
  chain_.insert(chain_.begin(), std::move(message));
  return std::move(*this);
}

}  // namespace zentrik
