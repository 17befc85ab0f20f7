/*
 * Checks the exact report text for no cause, one cause, several causes, and causes that span
 * lines.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

namespace zentrik {
namespace {

TEST(ErrorReport, Shapes) {
  struct Case {
    Error error;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Error("boom"), "Error: boom\n"},
      {Error("No such file or directory (os error 2)").context("Impossible de lire /x/config.toml"),
       "Error: Impossible de lire /x/config.toml\n"
       "\n"
       "Caused by:\n"
       "    No such file or directory (os error 2)\n"},
      {Error("root").context("middle").context("outer"),
       "Error: outer\n"
       "\n"
       "Caused by:\n"
       "    0: middle\n"
       "    1: root\n"},
      {Error("line one\nline two").context("outer"),
       "Error: outer\n\nCaused by:\n    line one\n    line two\n"},
      {Error("r1\nr2").context("m").context("outer"),
       "Error: outer\n\nCaused by:\n    0: m\n    1: r1\n       r2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_error_report(c.error), c.expected);
}

// The context calls build a chain of outer, c0, c1 and so on up to c11, so indexes 10 and 11 test
// two-digit numbers in the same five-column field.
TEST(ErrorReport, IndexesAreRightAlignedInFiveColumns) {
  Error error("c11");
  for (int i = 10; i >= 0; --i) error.context("c" + std::to_string(i));
  error.context("outer");
  const std::string report = format_error_report(error);
  EXPECT_NE(report.find("\n    0: c0\n"), std::string::npos);
  EXPECT_NE(report.find("\n   10: c10\n"), std::string::npos);
  EXPECT_NE(report.find("\n   11: c11\n"), std::string::npos);
}

}  // namespace
}  // namespace zentrik
