#include "app/memory_budget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quarlen {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Runs job(0) .. job(n - 1) on threads of their own and joins them. A run
// that is not done within a minute is a deadlock: its threads cannot be
// joined, so the test program ends there.
void run_threads(int n, const std::function<void(int)>& job) {
  std::mutex mutex;
  std::condition_variable finished;
  int done = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      job(i);
      std::lock_guard<std::mutex> lock(mutex);
      ++done;
      finished.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, std::chrono::minutes(1), [&] { return done == n; })) {
      std::fprintf(stderr, "deadlock: %d of %d threads still wait after a minute\n", n - done, n);
      std::abort();
    }
  }
  for (std::thread& t : threads) t.join();
}

// Waits, a minute at most, until `ready` holds.
bool soon(const std::function<bool()>& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(MemoryBudget, JobsNeverHoldMoreThanTheBudgetTogether) {
  // Random sizes, some of them the whole budget: what the holders count
  // inside their reservations never passes the budget, every request is
  // served, and all is given back.
  constexpr uint64_t kTotal = 1000;
  constexpr int kThreads = 8, kRounds = 1000;
  MemoryBudget budget(kTotal);
  std::atomic<uint64_t> in_use{0}, most{0};
  std::atomic<int> over{0}, served{0}, refused{0};
  run_threads(kThreads, [&](int thread) {
    std::mt19937 rng(static_cast<unsigned>(thread) * 7919u + 1u);
    MemoryReservation held;
    std::string err;
    for (int round = 0; round < kRounds; ++round) {
      const unsigned roll = rng() % 100;
      const uint64_t bytes = roll < 70 ? 1 + rng() % 200 : roll < 90 ? 200 + rng() % 801 : kTotal;
      if (!held.take(&budget, bytes, &err)) {
        ++refused;
        continue;
      }
      const uint64_t now = in_use.fetch_add(bytes) + bytes;
      if (now > kTotal) ++over;
      uint64_t seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      if (rng() % 4 == 0) std::this_thread::yield();
      in_use.fetch_sub(bytes);
      held.reset();
      ++served;
    }
  });
  EXPECT_EQ(over.load(), 0) << "the most held at once: " << most.load();
  EXPECT_LE(most.load(), kTotal);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(served.load(), kThreads * kRounds);
  EXPECT_EQ(budget.held(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

TEST(MemoryBudget, RequestsThatFitTogetherAreHeldTogether) {
  MemoryBudget budget(100);
  MemoryReservation a, b, c;
  std::string err;
  ASSERT_TRUE(a.take(&budget, 40, &err));
  ASSERT_TRUE(b.take(&budget, 60, &err));  // the whole budget, at once
  EXPECT_EQ(budget.held(), 100u);
  ASSERT_TRUE(c.take(&budget, 0, &err));  // nothing waits for nothing
  a.reset();
  EXPECT_EQ(budget.held(), 60u);
}

TEST(MemoryBudget, RefusesAtOnceWhatIsMoreThanTheWholeBudget) {
  // The budget is held whole while each is asked: one that waited instead
  // of being refused would never be served.
  const struct {
    uint64_t total;
    uint64_t bytes;
    const char* said;
  } cases[] = {
      {2 * kGiB, 3 * kGiB + 100 * (uint64_t{1} << 20),
       "needs about 3.1 GiB of memory to read, more than the run's memory budget of 2.0 GiB"},
      // Rounded up and down: never said as the same figure as the budget.
      {2 * kGiB, 2 * kGiB + 1, "needs about 2.1 GiB of memory to read, more than the run's memory budget of 2.0 GiB"},
      {kGiB + kGiB / 2 - 1, kGiB + kGiB / 2,
       "needs about 1.5 GiB of memory to read, more than the run's memory budget of 1.4 GiB"},
      {512 << 20, 700 << 20,
       "needs about 700.0 MiB of memory to read, more than the run's memory budget of 512.0 MiB"},
      {8 * kGiB, UINT64_MAX,
       "needs about 17179869184.0 GiB of memory to read, more than the run's memory budget of 8.0 GiB"},
  };
  for (const auto& c : cases) {
    MemoryBudget budget(c.total);
    MemoryReservation whole, more;
    std::string err;
    ASSERT_TRUE(whole.take(&budget, c.total, &err));
    run_threads(1, [&](int) { EXPECT_FALSE(more.take(&budget, c.bytes, &err)); });
    EXPECT_EQ(err, c.said);
    EXPECT_EQ(more.bytes(), 0u);
    EXPECT_EQ(budget.held(), c.total);
    EXPECT_EQ(budget.waiting(), 0u);
  }
}

TEST(MemoryBudget, WaitingRequestsAreServedInTheOrderTheyCame) {
  // 50 of 100 held; one asks 60 and waits, then one asks 10, which would
  // fit beside the 50, and waits behind it. Once the 50 are given back
  // both are served.
  MemoryBudget budget(100);
  MemoryReservation first;
  std::string err;
  ASSERT_TRUE(first.take(&budget, 50, &err));
  std::atomic<bool> large_served{false}, small_served{false}, release_them{false};
  std::thread large([&] {
    MemoryReservation r;
    std::string e;
    EXPECT_TRUE(r.take(&budget, 60, &e));
    large_served = true;
    soon([&] { return release_them.load(); });
  });
  ASSERT_TRUE(soon([&] { return budget.waiting() == 1; }));
  std::thread small([&] {
    MemoryReservation r;
    std::string e;
    EXPECT_TRUE(r.take(&budget, 10, &e));
    small_served = true;
    soon([&] { return release_them.load(); });
  });
  ASSERT_TRUE(soon([&] { return budget.waiting() == 2 || small_served; }));
  EXPECT_FALSE(small_served.load()) << "the small request passed the large one that came before it";
  EXPECT_FALSE(large_served.load());
  EXPECT_EQ(budget.held(), 50u);
  first.reset();
  ASSERT_TRUE(soon([&] { return large_served && small_served; }));
  EXPECT_EQ(budget.held(), 70u);
  EXPECT_EQ(budget.waiting(), 0u);
  release_them = true;
  large.join();
  small.join();
  EXPECT_EQ(budget.held(), 0u);
}

TEST(MemoryBudget, TheWholeBudgetIsNotPassedOverByEverSmallerOnes) {
  // Four jobs take a third of the budget over and over, their holdings
  // overlapping, so that the budget is never all free unless the request
  // for all of it keeps the later ones back until it is served.
  MemoryBudget budget(90);
  std::atomic<bool> served{false};
  run_threads(5, [&](int thread) {
    MemoryReservation r;
    std::string err;
    if (thread == 4) {
      soon([&] { return budget.held() > 0; });
      EXPECT_TRUE(r.take(&budget, 90, &err));
      served = true;
      return;
    }
    while (!served) {
      if (!r.take(&budget, 30, &err)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      r.reset();
    }
  });
  EXPECT_TRUE(served.load());
  EXPECT_EQ(budget.held(), 0u);
}

TEST(MemoryReservation, GivesBackWhatItHoldsOnceAndOnlyOnce) {
  MemoryBudget budget(100);
  std::string err;
  {
    MemoryReservation a;
    ASSERT_TRUE(a.take(&budget, 30, &err));
    MemoryReservation b(std::move(a));
    EXPECT_EQ(a.bytes(), 0u);
    EXPECT_EQ(b.bytes(), 30u);
    EXPECT_EQ(budget.held(), 30u);
    MemoryReservation c;
    ASSERT_TRUE(c.take(&budget, 20, &err));
    c = std::move(b);  // c's own 20 go back, b's 30 come along
    EXPECT_EQ(budget.held(), 30u);
    ASSERT_TRUE(c.take(&budget, 100, &err));  // what it held first goes back, or this would wait for ever
    EXPECT_EQ(budget.held(), 100u);
    EXPECT_FALSE(c.take(&budget, 101, &err));  // refused: and it holds nothing now
    EXPECT_EQ(c.bytes(), 0u);
    EXPECT_EQ(budget.held(), 0u);
    ASSERT_TRUE(c.take(&budget, 10, &err));
  }
  EXPECT_EQ(budget.held(), 0u);
  MemoryReservation unbounded;
  EXPECT_TRUE(unbounded.take(nullptr, UINT64_MAX, &err));
  EXPECT_EQ(unbounded.bytes(), 0u);
}

TEST(MemoryFigure, SaysTenthsOfTheLargestUnitThatFits) {
  const struct {
    uint64_t bytes;
    bool up;
    const char* said;
  } cases[] = {
      {0, false, "0 bytes"},
      {1, true, "1 byte"},
      {1023, true, "1023 bytes"},
      {1024, true, "1.0 KiB"},
      {1025, true, "1.1 KiB"},
      {1025, false, "1.0 KiB"},
      {1536, false, "1.5 KiB"},
      {(uint64_t{1} << 20) - 1, true, "1024.0 KiB"},
      {(uint64_t{1} << 20) - 1, false, "1023.9 KiB"},
      {512 << 20, false, "512.0 MiB"},
      {kGiB, false, "1.0 GiB"},
      {6 * kGiB + kGiB / 5, true, "6.2 GiB"},
      {UINT64_MAX, false, "17179869183.9 GiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_figure(c.bytes, c.up), c.said) << c.bytes;
}

TEST(MemoryBudget, TheDefaultIsHalfTheMachineWithinItsBounds) {
  // The system says how much memory the machine has, on every system the
  // tests run on.
  const uint64_t physical = physical_memory_bytes();
  EXPECT_GE(physical, uint64_t{256} << 20);
  const uint64_t budget = default_memory_budget();
  EXPECT_GE(budget, kGiB);
  EXPECT_LE(budget, 8 * kGiB);
  if (physical / 2 >= kGiB && physical / 2 <= 8 * kGiB) {
    EXPECT_EQ(budget, physical / 2);
  }
}

}  // namespace
}  // namespace quarlen
