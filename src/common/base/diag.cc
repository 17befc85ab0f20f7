/*
 * Keeps one process-wide sink in a function-local static; emit hands each event to it and drops
 * events while it is empty.
 */
#include "common/base/diag.h"

namespace zentrik::diag {
namespace {
Sink& current_sink() {
  static Sink sink;
  return sink;
}
}  // namespace

Sink set_sink(Sink sink) { return std::exchange(current_sink(), std::move(sink)); }

void emit(Level level, std::string target, std::string message, std::vector<Field> fields) {
  const Sink& sink = current_sink();
  if (sink) sink(Event{level, std::move(target), std::move(message), std::move(fields)});
}

}  // namespace zentrik::diag
