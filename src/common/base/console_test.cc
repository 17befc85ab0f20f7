/*
 * Checks the styling decision against a table of environment cases, and the escape sequences that
 * paint and style_marks produce. The paint tests change the process-wide flag, which other tests
 * also read, and leave it off at the end.
 */
#include "common/base/console.h"

#include <gtest/gtest.h>

namespace zentrik {
namespace {

TEST(Styling, Decision) {
  struct Case {
    const char* force;
    const char* no_color;
    const char* clicolor;
    bool tty;
    bool expected;
  };
  // Each row is force, no_color, clicolor, tty, expected. An empty CLICOLOR_FORCE still forces
  // styling on, because only "0" is excluded. A "0" falls through to the later rules, an empty
  // NO_COLOR still forces styling off, and an empty CLICOLOR counts as on.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, true}, {nullptr, nullptr, nullptr, false, false},
      {"1", nullptr, nullptr, false, true},    {"1", "1", "0", false, true},
      {"", nullptr, nullptr, false, true},     {"0", nullptr, nullptr, true, true},
      {"0", nullptr, nullptr, false, false},   {nullptr, "", nullptr, true, false},
      {nullptr, "1", nullptr, true, false},    {"0", "1", nullptr, true, false},
      {nullptr, nullptr, "0", true, false},    {nullptr, nullptr, "1", true, true},
      {nullptr, nullptr, "", true, true},      {nullptr, nullptr, "1", false, false},
  };
  for (const auto& c : cases) {
    // An unset variable prints as "-" so that a failing row can be told apart from the others.
    EXPECT_EQ(decide_styling(c.force, c.no_color, c.clicolor, c.tty), c.expected)
        << (c.force ? c.force : "-") << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.clicolor ? c.clicolor : "-") << " " << c.tty;
  }
}

TEST(Paint, EscapeSequences) {
  set_styling(true);
  EXPECT_EQ(paint(style::bold_cyan, "T"), "\x1b[1;36mT\x1b[0m");
  EXPECT_EQ(paint(style::dim, "p"), "\x1b[2mp\x1b[0m");
  EXPECT_EQ(paint(style::bold, "b"), "\x1b[1mb\x1b[0m");
  EXPECT_EQ(paint(style::red, "r"), "\x1b[31mr\x1b[0m");
  EXPECT_EQ(paint(style::white, "w"), "\x1b[37mw\x1b[0m");
  EXPECT_EQ(paint(style::bold_green, "OK"), "\x1b[1;32mOK\x1b[0m");
  set_styling(false);
  EXPECT_EQ(paint(style::bold_cyan, "T"), "T");
}

// The marks pasted around a text give what paint gives, styling on or off, for every style.
TEST(Paint, MarksAreWhatPaintPutsAroundTheText) {
  // Style{} is in the list so the plain style is checked too: its marks must be empty and its text
  // unchanged, with styling on or off.
  const Style styles[] = {style::bold,       style::dim,         style::red,       style::green,
                          style::yellow,     style::cyan,        style::white,     style::bold_red,
                          style::bold_green, style::bold_yellow, style::bold_cyan, Style{}};
  for (const bool on : {true, false}) {
    set_styling(on);
    for (const Style s : styles) {
      const StyleMarks marks = style_marks(s);
      EXPECT_EQ(marks.before + "x|y" + marks.after, paint(s, "x|y")) << s.emphasis << s.color;
    }
  }
  set_styling(true);
  EXPECT_EQ(style_marks(style::bold_red).before, "\x1b[1;31m");
  EXPECT_EQ(style_marks(style::bold_red).after, "\x1b[0m");
  EXPECT_EQ(style_marks(Style{}).before, "");
  set_styling(false);
}

}  // namespace
}  // namespace zentrik
