/*
 * Checks that an action name find_action does not know prints nothing and runs no launchctl call
 * at all.
 */
#include "cli/commands/services.h"

#include <gtest/gtest.h>

#include "fake_launchctl.h"

namespace zentrik {
namespace {

using testing::FakeLaunchctl;

TEST_F(FakeLaunchctl, UnknownActionRunsNothing) {
  write_recorder(0);
  ::testing::internal::CaptureStdout();
  cmd_services_action("Start");
  cmd_services_action("status");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace zentrik
