/*
 * Holds the run's one styling decision in a process-wide flag and builds ANSI escape sequences
 * from it. decide_styling is a pure function of its arguments, and init_styling or set_styling
 * store a result. paint, paint_to and style_marks all consult the flag through painted, so they
 * agree for every style. Styling stays off until one of the setters runs.
 */
#include "common/base/console.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zentrik {
namespace {

bool g_styling = false;

constexpr std::string_view kReset = "\x1b[0m";

// A style with neither emphasis nor colour yields no sequence even when styling is on, so Style{}
// leaves its text unchanged.
bool painted(Style s) { return g_styling && (s.emphasis != 0 || s.color != 0); }

// ESC[<params>m, the sequence that turns the style on.
void append_opening(std::string& out, Style s) {
  out += "\x1b[";
  if (s.emphasis != 0) out += std::to_string(s.emphasis);
  // When both parts are present they are joined by ';': bold_cyan {1, 36} gives ESC[1;36m.
  if (s.emphasis != 0 && s.color != 0) out += ';';
  if (s.color != 0) out += std::to_string(s.color);
  out += 'm';
}

}  // namespace

bool decide_styling(const char* clicolor_force, const char* no_color, const char* clicolor,
                    bool stdout_is_terminal) {
  if (clicolor_force != nullptr && std::strcmp(clicolor_force, "0") != 0) return true;
  if (no_color != nullptr) return false;
  const bool clicolor_off = clicolor != nullptr && std::strcmp(clicolor, "0") == 0;
  return !clicolor_off && stdout_is_terminal;
}

void init_styling() {
  g_styling = decide_styling(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                             std::getenv("CLICOLOR"), ::isatty(STDOUT_FILENO) == 1);
}

void set_styling(bool enabled) { g_styling = enabled; }
bool styling_enabled() { return g_styling; }

std::string paint(Style s, std::string_view text) {
  std::string out;
  paint_to(out, s, text);
  return out;
}

void paint_to(std::string& out, Style s, std::string_view text) {
  if (!painted(s)) {
    out += text;
    return;
  }
  append_opening(out, s);
  out += text;
  out += kReset;
}

StyleMarks style_marks(Style s) {
  StyleMarks marks;
  if (!painted(s)) return marks;
  append_opening(marks.before, s);
  marks.after = kReset;
  return marks;
}

}  // namespace zentrik
