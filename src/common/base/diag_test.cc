/*
 * Checks that events reach a sink only while it is installed, with their level, target, message
 * and fields intact.
 */
#include "common/base/diag.h"

#include <gtest/gtest.h>

namespace zentrik::diag {
namespace {

TEST(Diag, EventsReachOnlyAnInstalledSink) {
  emit(Level::kWarn, "quarantine", "dropped: no sink");  // nothing installed: discarded

  std::vector<Event> seen;
  Sink previous = set_sink([&](const Event& event) { seen.push_back(event); });
  emit(Level::kError, "common::updater", "download failed",
       {{"url", "https://example.test/pkg"}, {"error", "timeout"}});
  // Putting back the previous sink, which is empty here, removes the test's sink, so the next emit
  // must not add to seen.
  set_sink(std::move(previous));
  emit(Level::kInfo, "quarantine", "after removal");

  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].level, Level::kError);
  EXPECT_EQ(seen[0].target, "common::updater");
  EXPECT_EQ(seen[0].message, "download failed");
  ASSERT_EQ(seen[0].fields.size(), 2u);
  EXPECT_EQ(seen[0].fields[0].name, "url");
  EXPECT_EQ(seen[0].fields[1].value, "timeout");
}

}  // namespace
}  // namespace zentrik::diag
