/*
 * Checks that each platform query answers sensibly on the machine running the test.
 */
#include "common/base/platform.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrik {
namespace {

namespace fs = std::filesystem;

TEST(Platform, AnswersAboutThisSystem) {
  const auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  EXPECT_EQ(executable_dir(), exe->parent_path());
  EXPECT_TRUE(system_uptime_seconds().has_value());
  EXPECT_TRUE(fs::is_directory(os_temp_dir()));
  EXPECT_FALSE(curl_library_names().empty());
}

}  // namespace
}  // namespace zentrik
