/*
 * Runs the installed tool with no arguments and expects exit status 0.
 */
#include <gtest/gtest.h>

#include "blackbox.h"

TEST(Smoke, RunsFromInstallation) {
  zentrik::testing::Installation inst;
  EXPECT_EQ(inst.run({}).status, 0);
}
