#include "app/memory_budget.h"

#include <cstdio>
#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quarlen {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

}  // namespace

MemoryBudget::MemoryBudget(uint64_t bytes) : total_(bytes) {}

uint64_t MemoryBudget::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

uint64_t MemoryBudget::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_ticket_ - serving_;
}

bool MemoryBudget::reserve(uint64_t bytes, std::string* err) {
  if (bytes > total_) {
    *err = "needs about " + memory_figure(bytes, true) + " of memory to read, more than the run's memory budget of " +
           memory_figure(total_, false);
    return false;
  }
  if (bytes == 0) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  // Each waits for its turn, then for room: the one whose turn it is takes
  // its bytes as soon as releases make room for them, and whatever is
  // asked after it waits behind it.
  const uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && bytes <= total_ - held_; });
  held_ += bytes;
  ++serving_;
  lock.unlock();
  // The next in turn may fit beside it.
  changed_.notify_all();
  return true;
}

void MemoryBudget::release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= bytes < held_ ? bytes : held_;
  }
  changed_.notify_all();
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool MemoryReservation::take(MemoryBudget* budget, uint64_t bytes, std::string* err) {
  reset();
  if (!budget) return true;
  if (!budget->reserve(bytes, err)) return false;
  budget_ = budget;
  bytes_ = bytes;
  return true;
}

void MemoryReservation::reset() {
  if (budget_) budget_->release(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

std::string memory_figure(uint64_t bytes, bool round_up) {
  static const struct {
    uint64_t size;
    const char* name;
  } kUnits[] = {{kGiB, "GiB"}, {uint64_t{1} << 20, "MiB"}, {uint64_t{1} << 10, "KiB"}};
  for (const auto& unit : kUnits) {
    if (bytes < unit.size) continue;
    // In tenths, without the overflow of bytes * 10.
    const uint64_t rest = bytes % unit.size;
    const uint64_t tenths = bytes / unit.size * 10 + (rest * 10 + (round_up ? unit.size - 1 : 0)) / unit.size;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%llu %s", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10), unit.name);
    return text;
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

uint64_t physical_memory_bytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys;
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  const uint64_t n = static_cast<uint64_t>(pages), size = static_cast<uint64_t>(page);
  return n > UINT64_MAX / size ? UINT64_MAX : n * size;
#endif
}

uint64_t default_memory_budget() {
  // Half the machine. The figures the jobs reserve are upper bounds (see
  // translation/read_cost.cc): 1.2 times the highest peaks measured, on
  // files cut as finely as a script can be, and up to 3 times those of
  // ordinary files; so a run whose jobs fill the budget holds a quarter to
  // a half of the machine for its translation files, the rest left to what
  // each job holds besides (its script, and what it writes), the system
  // and the translator's other programs. A quarter would refuse, on a
  // machine of 8 GiB, the workbook of a 64 MiB script, which reads in
  // under 2 GiB.
  // At least 1 GiB: a small machine still reads the file of a large
  // script alone, as it did before any budget. At most 8 GiB: that still
  // reads a workbook whose sheet unpacks to 1 GiB, the most the reader
  // takes of a part; more would only let one run take over a large
  // machine, which is the most likely to be shared.
  constexpr uint64_t kLeast = kGiB, kMost = 8 * kGiB;
  const uint64_t half = physical_memory_bytes() / 2;
  return half < kLeast ? kLeast : half > kMost ? kMost : half;
}

bool reserve_reading(MemoryBudget* budget, const std::string& path, TranslationFormat format,
                     const unsigned char* file, size_t size, FileWork work, MemoryReservation* held,
                     std::string* err) {
  std::string why;
  if (held->take(budget, read_cost(format, file, size, work), &why)) return true;
  *err = "cannot read '" + path + "': it " + why;
  return false;
}

}  // namespace quarlen
