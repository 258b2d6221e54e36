// The memory that the jobs of one run may hold at once for the files they
// read. Before a job reads a translation file it takes what reading it
// costs (translation/read_cost.h) from the run's budget, waiting while
// the other jobs hold too much of it, and gives it back once done: however
// many jobs run, the bytes that their files inflate to and are parsed into
// stay within the budget together.
#ifndef QUARLEN_APP_MEMORY_BUDGET_H_
#define QUARLEN_APP_MEMORY_BUDGET_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "translation/read_cost.h"

namespace quarlen {

// The budget of one run, shared by its jobs.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // The budget's bytes.
  uint64_t total() const { return total_; }

  // What the jobs hold of it now.
  uint64_t held() const;

  // How many requests wait for their bytes now.
  uint64_t waiting() const;

  // Takes `bytes` once they fit beside what the other jobs hold, waiting
  // until they do. Requests are served in the order they came, so that a
  // large one is never passed over for ever by smaller ones after it. False
  // at once, with `err` ("needs about 3.1 GiB of memory to read, more than
  // the run's memory budget of 2.0 GiB"; the caller puts the file's name
  // before it), when `bytes` alone are more than the budget. A job holds
  // one reservation at a time: one that waits while it holds another may
  // wait for itself.
  bool reserve(uint64_t bytes, std::string* err);

  // Gives back `bytes` that reserve() took.
  void release(uint64_t bytes);

 private:
  const uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  uint64_t next_ticket_ = 0;  // the turn of the next request that waits
  uint64_t serving_ = 0;      // the turn of the request served next
};

// Bytes of a budget held, given back when it ends.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  ~MemoryReservation() { reset(); }
  MemoryReservation(MemoryReservation&& other) noexcept;
  MemoryReservation& operator=(MemoryReservation&& other) noexcept;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;

  // Gives back what it holds, then takes `bytes` of `budget` as
  // MemoryBudget::reserve does. A null budget is one without a bound: it
  // takes nothing and gives true. False, with `err`, when refused; then it
  // holds nothing.
  bool take(MemoryBudget* budget, uint64_t bytes, std::string* err);

  // Gives back what it holds.
  void reset();

  // What it holds.
  uint64_t bytes() const { return bytes_; }

 private:
  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

// `bytes` as a person reads an amount of memory, in tenths of the largest
// unit that fits ("3.1 GiB", "512.0 MiB", "40.0 KiB"), rounded up or down.
std::string memory_figure(uint64_t bytes, bool round_up);

// The machine's physical memory in bytes; 0 when the system does not say.
// The one system call of this file, on POSIX and on Windows.
uint64_t physical_memory_bytes();

// The budget of a run: half the machine's physical memory, at least 1 GiB
// and at most 8 GiB (1 GiB when the system does not say).
uint64_t default_memory_budget();

// Takes into `held` what `work` with the translation file `path` of
// `format` (its `size` bytes at `file`) costs of `budget`, waiting for
// it. False, with `err` ("cannot read 'x.xlsx': it needs about ..."),
// when the budget cannot hold it.
bool reserve_reading(MemoryBudget* budget, const std::string& path, TranslationFormat format,
                     const unsigned char* file, size_t size, FileWork work, MemoryReservation* held,
                     std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_APP_MEMORY_BUDGET_H_
