#include "platform/parallel/parallel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorla::parallel {
namespace {

using ::testing::ElementsAreArray;

// jitter makes the pieces of work take uneven times, so that they finish out of order.
void jitter(size_t i) {
  if (i % 7 == 3) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 + 50 * (i % 5)));
  }
}

std::vector<size_t> upTo(size_t n) {
  std::vector<size_t> out;
  for (size_t i = 0; i < n; i++) {
    out.push_back(i);
  }
  return out;
}

TEST(InOrderTest, HandsEveryResultOverInIndexOrder) {
  for (size_t slots : {kSlotsPerThread, size_t{1}}) {
    for (unsigned threads : {1u, 2u, 8u}) {
      for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
        SCOPED_TRACE("slots " + std::to_string(slots) + ", threads " + std::to_string(threads) +
                     ", n " + std::to_string(n));
        std::vector<size_t> got;
        std::atomic<size_t> taken{0};
        std::atomic<bool> tooFarAhead{false};
        InOrder(
            n, threads,
            [&](size_t i) {
              // Results waiting to be taken stay within the bound.
              if (i >= taken.load() + slots * std::max(threads, 1u)) {
                tooFarAhead = true;
              }
              jitter(i);
              return std::to_string(i);
            },
            [](const std::string&) { return false; },
            [&](size_t i, std::string r) {
              EXPECT_EQ(r, std::to_string(i));
              got.push_back(i);
              taken = i + 1;
              return true;
            },
            slots);
        EXPECT_THAT(got, ElementsAreArray(upTo(n)));
        EXPECT_FALSE(tooFarAhead);
      }
    }
  }
}

// The first ending result in index order ends the run, whichever is found first: every index
// before it is handed over, none after it.
TEST(InOrderTest, StopsAtTheFirstEndingResultInIndexOrder) {
  struct Case {
    const char* name;
    std::set<size_t> ending;
    size_t want;  // results handed over
  } const kCases[] = {
      {"first", {0}, 1},
      {"middle", {250}, 251},
      {"last", {499}, 500},
      {"two", {130, 370}, 131},
      // A late index that ends quickly while an earlier ending one is slow.
      {"earlier but slower", {3, 4}, 4},
  };
  for (const Case& c : kCases) {
    for (unsigned threads : {1u, 4u, 16u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::vector<size_t> got;
      InOrder(
          500, threads,
          [&](size_t i) {
            jitter(i);
            return c.ending.contains(i);
          },
          [](bool ends) { return ends; },
          [&](size_t i, bool) {
            got.push_back(i);
            return true;
          });
      EXPECT_THAT(got, ElementsAreArray(upTo(c.want)));
    }
  }
}

TEST(InOrderTest, StartsNothingPastAKnownEnd) {
  // Index 0 holds the consumer up while index 5 ends the run at once: without the stop, the
  // workers would run on to the end of the window of waiting results.
  const unsigned threads = 4;
  std::atomic<size_t> highest{0};
  std::vector<size_t> got;
  InOrder(
      10000, threads,
      [&](size_t i) {
        size_t h = highest.load();
        while (i > h && !highest.compare_exchange_weak(h, i)) {
        }
        if (i == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return i == 5;
      },
      [](bool ends) { return ends; },
      [&](size_t i, bool) {
        got.push_back(i);
        return true;
      });
  EXPECT_THAT(got, ElementsAreArray(upTo(6)));
  EXPECT_LT(highest.load(), kSlotsPerThread * threads / 2);
}

TEST(InOrderTest, AConsumerThatStopsTakesNothingMore) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<size_t> got;
    std::atomic<size_t> started{0};
    InOrder(
        100000, threads,
        [&](size_t i) {
          started++;
          return i;
        },
        [](size_t) { return false; },
        [&](size_t i, size_t) {
          got.push_back(i);
          return i < 9;
        });
    EXPECT_THAT(got, ElementsAreArray(upTo(10)));
    // The workers stop too, instead of running through every index.
    EXPECT_LE(started.load(), 10 + kSlotsPerThread * threads);
  }
}

TEST(InOrderTest, RunsOnSeveralThreadsOrOnTheCallerAlone) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::mutex mu;
    std::set<std::thread::id> ids;
    InOrder(
        200, threads,
        [&](size_t i) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          std::lock_guard<std::mutex> lock(mu);
          ids.insert(std::this_thread::get_id());
          return i;
        },
        [](size_t) { return false; }, [](size_t, size_t) { return true; });
    if (threads == 1) {
      EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()});
    } else {
      EXPECT_GT(ids.size(), 1u);
      EXPECT_LE(ids.size(), threads);
    }
  }
}

TEST(InOrderTest, LaterRunsUseTheSameHelperThreads) {
  // A thread started for each run would see only that run: its thread_local count stays at 1.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> most{0};
  for (int run = 1; run <= 20; run++) {
    InOrder(
        16, 4,
        [&](size_t i) {
          thread_local int lastRun = 0;
          thread_local int runs = 0;
          if (std::this_thread::get_id() != caller && lastRun != run) {
            lastRun = run;
            runs++;
            for (int seen = most.load(); runs > seen && !most.compare_exchange_weak(seen, runs);) {
            }
          }
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          return i;
        },
        [](size_t) { return false; }, [](size_t, size_t) { return true; });
  }
  EXPECT_GE(most.load(), 2);
}

TEST(InOrderTest, RunsFromSeveralThreadsAtOnceEachGetTheirOwnResults) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; c++) {
    callers.emplace_back([&, c] {
      for (int run = 0; run < 25; run++) {
        size_t next = 0;
        InOrder(
            100, 3,
            [&](size_t i) {
              jitter(i);
              return i * 10 + static_cast<size_t>(c);
            },
            [](size_t) { return false; },
            [&](size_t i, size_t r) {
              if (i != next++ || r != i * 10 + static_cast<size_t>(c)) {
                wrong++;
              }
              return true;
            });
        if (next != 100) {
          wrong++;
        }
      }
    });
  }
  for (std::thread& t : callers) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ForEachTest, RunsEveryIndexOnce) {
  for (unsigned threads : {1u, 3u, 8u}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{500}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n));
      std::vector<std::atomic<int>> runs(n);
      ForEach(n, threads, [&](size_t i) {
        jitter(i);
        runs[i]++;
      });
      for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(runs[i].load(), 1) << i;
      }
    }
  }
}

// Sizes on both sides of a run's length, so that the runs and their merges come out uneven,
// and values with many repeats.
TEST(SortTest, OrdersAsStdSortDoes) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (size_t n :
         {size_t{0}, size_t{1}, kSortRun - 1, kSortRun, 3 * kSortRun + 7, 10 * kSortRun + 1}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n));
      std::vector<uint32_t> got(n);
      uint32_t x = 2463534242u;
      for (uint32_t& v : got) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = x % (n / 4 + 1);
      }
      std::vector<uint32_t> want = got;
      std::sort(want.begin(), want.end());
      Sort(got.begin(), got.end(), std::less<>(), threads);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(CPUsTest, FollowsTheAffinityMask) {
  // The mask is the calling thread's, so a thread of its own keeps the test's mask intact.
  std::thread([] {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned count = static_cast<unsigned>(CPU_COUNT(&all));
    EXPECT_EQ(CPUs(), count);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(CPUs(), 1u);
  }).join();
}

}  // namespace
}  // namespace vorla::parallel
