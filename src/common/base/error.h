// Error values: an outermost message over a chain of causes, never thrown.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zentrik {

// An error with the context messages that callers stacked on top of its root cause.
// messages()[0] is the outermost message; the rest are the causes, outermost first.
class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // The system's message for an errno value, as "No such file or directory (os error 2)".
  static Error from_errno(int err);

  // Pushes a new outermost message; the previous ones become causes.
  Error& context(std::string message) &;
  Error&& context(std::string message) &&;

  const std::string& message() const { return chain_.front(); }
  // Causes in chain order, outermost first (everything below the message).
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace zentrik
