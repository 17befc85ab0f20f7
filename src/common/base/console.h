// Terminal styling: one decision per run, and `paint` to wrap a text in its escape sequences.
#pragma once

#include <string>
#include <string_view>

namespace zentrik {

// A text style: an emphasis (bold 1, dim 2, or none) and a foreground colour (31 red, 32 green,
// 33 yellow, 36 cyan, 37 white, or none).
struct Style {
  int emphasis = 0;
  int color = 0;
};

namespace style {
inline constexpr Style bold{1, 0};
inline constexpr Style dim{2, 0};
inline constexpr Style red{0, 31};
inline constexpr Style green{0, 32};
inline constexpr Style yellow{0, 33};
inline constexpr Style cyan{0, 36};
inline constexpr Style white{0, 37};
inline constexpr Style bold_red{1, 31};
inline constexpr Style bold_green{1, 32};
inline constexpr Style bold_yellow{1, 33};
inline constexpr Style bold_cyan{1, 36};
}  // namespace style

// Whether styling is on, from the environment values (null when unset) and whether standard
// output is a terminal: CLICOLOR_FORCE other than "0" forces it on; else NO_COLOR (any value)
// forces it off; else it is on when CLICOLOR is not "0" and standard output is a terminal.
bool decide_styling(const char* clicolor_force, const char* no_color, const char* clicolor,
                    bool stdout_is_terminal);

// Makes the run's decision from the process environment and standard output.
void init_styling();
void set_styling(bool enabled);
bool styling_enabled();

// `text` wrapped as ESC[<params>m text ESC[0m when styling is on, else `text` itself.
std::string paint(Style s, std::string_view text);

// Appends what paint(s, text) returns to `out`, for listings built in one buffer.
void paint_to(std::string& out, Style s, std::string_view text);

// What paint(s, text) puts before and after the text, under the styling decision in force when
// called (both empty when styling is off or the style is plain): a listing of millions of records
// takes them once and pastes them around each text.
struct StyleMarks {
  std::string before;
  std::string after;
};
StyleMarks style_marks(Style s);

}  // namespace zentrik
