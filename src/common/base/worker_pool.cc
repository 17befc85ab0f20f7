/*
 * The workers share one job deque and a condition variable, both guarded by the mutex. enqueue
 * pushes a job and wakes one worker, and each worker pops and runs jobs. The destructor sets the
 * stop flag under the lock and joins every thread.
 */
#include "common/base/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace zentrik {

Result<std::unique_ptr<WorkerPool>> WorkerPool::create(size_t threads) {
  std::unique_ptr<WorkerPool> pool(new WorkerPool());
  try {
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) {
      pool->threads_.emplace_back([p = pool.get()] { p->work(); });
    }
  } catch (const std::system_error& e) {
    // The destructor stops and joins the threads that did start.
    return fail(Error::from_errno(e.code().value()));
  }
  return pool;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // A worker returns only when the deque is empty, so jobs queued before destruction still
      // run.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so other workers and enqueue are not held up while it runs.
    job();
  }
}

}  // namespace zentrik
