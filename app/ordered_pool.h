// Work on many files at once, reported in their order: the results of a
// run are the same whatever the number of threads.
#ifndef QUARLEN_APP_ORDERED_POOL_H_
#define QUARLEN_APP_ORDERED_POOL_H_

#include <cstddef>
#include <functional>

namespace quarlen {

// Runs task(i) for every i below `n` on `jobs` threads, each taking the
// next i as it becomes free. On the calling thread, calls done(i) for each
// i in order, as soon as task(i) and all before it are complete, and
// tick() about ten times a second while it waits. Returns when all are done.
// With one job (or none) every task runs on the calling thread, no other started.
void run_in_order(size_t n, unsigned jobs, const std::function<void(size_t)>& task,
                  const std::function<void(size_t)>& done, const std::function<void()>& tick);

}  // namespace quarlen

#endif  // QUARLEN_APP_ORDERED_POOL_H_
