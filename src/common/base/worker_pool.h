// A small fixed pool of worker threads, for the one command that runs its work off the main
// thread (the update) while the main thread waits for the result.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/base/error.h"

namespace zentrik {

// Runs submitted tasks on its threads, in submission order as threads come free. The destructor
// lets every queued task finish, then joins the threads.
class WorkerPool {
 public:
  // A pool of `threads` workers (at least one). Fails with the system's error when a thread
  // cannot be started.
  static Result<std::unique_ptr<WorkerPool>> create(size_t threads);

  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`; the future yields its result.
  template <class F>
  std::future<std::invoke_result_t<F>> submit(F task) {
    auto packaged =
        std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(task));
    auto result = packaged->get_future();
    enqueue([packaged] { (*packaged)(); });
    return result;
  }

 private:
  WorkerPool() = default;
  void enqueue(std::function<void()> job);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zentrik
