#include "cli/commands/update.h"

#include <gtest/gtest.h>

#include "cli/commands/update_progress.h"

namespace zentrik {
namespace {

TEST(SizeSuffix, MebibytesWithOneDecimalTiesToEven) {
  const std::pair<std::optional<uint64_t>, std::string> cases[] = {
      {std::nullopt, ""},
      {0, " (0.0 MB)"},
      {10485760, " (10.0 MB)"},
      {262144, " (0.2 MB)"},  // exactly 0.25
      {786432, " (0.8 MB)"},  // exactly 0.75
      {1572864, " (1.5 MB)"},
      {47500000, " (45.3 MB)"},
      {1000000, " (1.0 MB)"},  // 0.95367...
      {UINT64_MAX, " (17592186044416.0 MB)"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(size_suffix(size), text);
}

TEST(RenderProgress, BarWithAnAnnouncedSizeBytesAloneWithout) {
  EXPECT_EQ(render_progress(2097152, 4194304, 2.0),
            "  [##########----------]  50%  2.0 MB / 4.0 MB  1.0 MB/s");
  EXPECT_EQ(render_progress(0, 4194304, 0.0),
            "  [--------------------]   0%  0.0 MB / 4.0 MB  -- MB/s");
  EXPECT_EQ(render_progress(5000000, 4194304, 1.0),
            "  [####################] 100%  4.8 MB / 4.0 MB  4.8 MB/s");
  EXPECT_EQ(render_progress(3145728, 0, 2.0), "  3.0 MB  1.5 MB/s");
}

}  // namespace
}  // namespace zentrik
