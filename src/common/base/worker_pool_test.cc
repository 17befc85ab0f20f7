/*
 * Checks that submitted tasks run on a pool thread with their results returned through futures,
 * and that destroying the pool lets queued tasks finish first.
 */
#include "common/base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zentrik {
namespace {

TEST(WorkerPool, RunsTasksOffTheCallingThreadAndHandsBackResults) {
  auto pool = WorkerPool::create(2);
  ASSERT_TRUE(pool);
  const auto caller = std::this_thread::get_id();
  auto where = (*pool)->submit([] { return std::this_thread::get_id(); });
  EXPECT_NE(where.get(), caller);

  // Atomic because the two workers increment it concurrently.
  std::atomic<int> done = 0;
  std::vector<std::future<int>> results;
  for (int i = 0; i < 20; ++i) {
    results.push_back((*pool)->submit([i, &done] {
      ++done;
      return i * i;
    }));
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[i].get(), i * i);
  EXPECT_EQ(done, 20);
}

TEST(WorkerPool, QueuedTasksFinishBeforeThePoolGoes) {
  std::atomic<int> done = 0;
  {
    auto pool = WorkerPool::create(1);
    ASSERT_TRUE(pool);
    // The futures are dropped at once, and a packaged_task's future does not wait when destroyed,
    // so `done` reaching 5 rests on the pool's destructor draining the queue at the closing brace.
    for (int i = 0; i < 5; ++i) (void)(*pool)->submit([&done] { ++done; });
  }
  EXPECT_EQ(done, 5);
}

}  // namespace
}  // namespace zentrik
