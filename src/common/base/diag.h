// Structured diagnostic events of the shared library. The tool installs no sink, so events are
// dropped; tests install one to see them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zentrik::diag {

enum class Level { kError, kWarn, kInfo, kDebug, kTrace };

struct Field {
  std::string name;
  std::string value;
};

struct Event {
  Level level;
  std::string target;  // the emitting module, such as "quarantine"
  std::string message;
  std::vector<Field> fields;
};

using Sink = std::function<void(const Event&)>;

// Installs `sink` (or removes it, given an empty function); returns the previous one.
Sink set_sink(Sink sink);

// Delivers the event to the installed sink, if any.
void emit(Level level, std::string target, std::string message, std::vector<Field> fields = {});

}  // namespace zentrik::diag
