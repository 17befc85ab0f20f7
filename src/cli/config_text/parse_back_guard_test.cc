/*
 * Checks the guard run before config.toml is replaced: valid to valid and invalid to anything
 * pass, while valid to invalid fails with the path message and one cause naming the place.
 */
#include "cli/config_text/parse_back_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zentrik::config_text {
namespace {

using ::testing::HasSubstr;

TEST(ParseBackGuard, RefusesToTurnValidTomlIntoInvalid) {
  const std::filesystem::path path = "/x/config.toml";
  EXPECT_TRUE(check_still_parses(path, "a = 1\n", "a = 2\n"));
  // Neither text parses, yet the check passes because the old text was already unreadable.
  EXPECT_TRUE(check_still_parses(path, "a = \n", "a = \nb = \n"));
  EXPECT_TRUE(check_still_parses(path, "a = \n", "a = 1\n"));

  const auto refused = check_still_parses(path, "a = 1\n", "a = 1\na = 2\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Impossible d'ecrire /x/config.toml");
  ASSERT_EQ(refused.error().causes().size(), 1u);
  EXPECT_THAT(refused.error().causes()[0], HasSubstr("line 2"));
}

TEST(ParseBackGuard, ParseErrorNamesThePlace) {
  EXPECT_EQ(toml_parse_error("a = 1\n"), std::nullopt);
  const auto message = toml_parse_error("a = 1\nb = \"x\n");
  ASSERT_TRUE(message);
  EXPECT_THAT(*message, HasSubstr("TOML parse error at line 2, column"));
}

}  // namespace
}  // namespace zentrik::config_text
