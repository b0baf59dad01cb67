// Items worked on by up to N threads at once, each by one of them, while
// the caller settles them in order on its own thread: a run's folders read
// and written in parallel and reported in the run's order.
#ifndef TABRIX_TOOLS_TABRIX_RUN_ORDERED_WORKERS_H_
#define TABRIX_TOOLS_TABRIX_RUN_ORDERED_WORKERS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tabrix_cli {

class OrderedWorkers {
 public:
  // `work(i)` for every i below `count`; `stop()` asked before each item
  // (true: no more items are begun).
  OrderedWorkers(std::size_t count, unsigned jobs, std::function<void(std::size_t)> work,
                 std::function<bool()> stop)
      : work_(std::move(work)), stop_(std::move(stop)), done_(count, false) {
    const std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(jobs, count));
    for (std::size_t j = 0; j < n && count > 0; ++j) {
      threads_.emplace_back([this] {
        for (;;) {
          const std::size_t i = next_.fetch_add(1);
          if (i >= done_.size() || (stop_ && stop_())) return;
          work_(i);
          std::lock_guard<std::mutex> lock(mutex_);
          done_[i] = true;
          changed_.notify_all();
        }
      });
    }
  }
  ~OrderedWorkers() {
    for (std::thread& t : threads_) t.join();
  }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  // Waits until item i is done; false when the run stopped before it was.
  bool WaitFor(std::size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_[i]) {
      if (stop_ && stop_()) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
  }

 private:
  std::function<void(std::size_t)> work_;
  std::function<bool()> stop_;
  std::vector<bool> done_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_ORDERED_WORKERS_H_
