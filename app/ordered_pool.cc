/*
 * Hands out the indexes below `n` through an atomic counter, while the calling thread alone
 * reports. Workers mark finished indexes in `complete` under the mutex, and the caller walks those
 * flags in order: if index 2 finishes first, it waits until 0 and 1 are reported. With at most one
 * job, task and done simply alternate and tick is never called.
 */
#include "app/ordered_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quarlen {

void run_in_order(size_t n, unsigned jobs, const std::function<void(size_t)>& task,
                  const std::function<void(size_t)>& done, const std::function<void()>& tick) {
  // One job runs on the calling thread: a build without threads (the
  // page's) runs the same commands.
  if (jobs <= 1) {
    for (size_t i = 0; i < n; ++i) {
      task(i);
      done(i);
    }
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<char> complete(n, 0);
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) {
      task(i);
      {
        std::lock_guard<std::mutex> lock(mutex);
        complete[i] = 1;
      }
      finished.notify_one();
    }
  };
  const unsigned threads = jobs == 0 ? 1 : jobs;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads && t < n; ++t) pool.emplace_back(work);

  std::unique_lock<std::mutex> lock(mutex);
  for (size_t reported = 0; reported < n;) {
    if (!complete[reported]) {
      finished.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      tick();
      lock.lock();
      continue;
    }
    // Released around done, as around tick, so that workers can go on marking tasks.
    lock.unlock();
    done(reported++);
    lock.lock();
  }
  lock.unlock();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace quarlen
