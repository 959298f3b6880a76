#include "platform/parallel/parallel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vorla::parallel {
namespace {

using ::testing::ElementsAreArray;

// jitter makes the pieces of work take uneven times, so that they tend to finish out of order.
// It only spins: what the tests check holds in any order (the order is forced where it matters).
void jitter(size_t i) {
  if (i % 7 == 3) {
    volatile uint64_t x = i;
    for (size_t k = 0; k < 2000 + 500 * (i % 5); k++) {
      x = x * 6364136223846793005u + 1442695040888963407u;
    }
  }
}

// OtherThread lets one piece of work wait until another piece has run on some other thread.
// With two or more threads asked for the wait ends, since a run never waits for the piece
// being done to start the next.
class OtherThread {
 public:
  void Ran() {
    std::lock_guard<std::mutex> lock(mu_);
    ids_.insert(std::this_thread::get_id());
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [&] {
      return std::any_of(ids_.begin(), ids_.end(),
                         [](std::thread::id id) { return id != std::this_thread::get_id(); });
    });
  }
  std::set<std::thread::id> Ids() {
    std::lock_guard<std::mutex> lock(mu_);
    return ids_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::set<std::thread::id> ids_;
};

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

// Index 0 is done last, after every other: its result is still handed over first.
TEST(InOrderTest, AResultDoneLastIsHandedOverInItsTurn) {
  for (unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    // Within the window of waiting results, so none of them waits for index 0 to be taken.
    const size_t n = kSlotsPerThread + 1;
    std::latch othersDone(static_cast<ptrdiff_t>(n - 1));
    std::atomic<bool> zeroDoneLast{false};
    std::vector<size_t> got;
    InOrder(
        n, threads,
        [&](size_t i) {
          if (i == 0) {
            othersDone.wait();
            zeroDoneLast = true;
          } else {
            othersDone.count_down();
          }
          return i;
        },
        [](size_t) { return false; },
        [&](size_t i, size_t r) {
          EXPECT_EQ(r, i);
          got.push_back(i);
          return true;
        });
    EXPECT_TRUE(zeroDoneLast);
    EXPECT_THAT(got, ElementsAreArray(upTo(n)));
  }
}

// The first ending result in index order ends the run, whichever is found first: every index
// before it is handed over, none after it.
TEST(InOrderTest, StopsAtTheFirstEndingResultInIndexOrder) {
  struct Case {
    const char* name;
    std::set<size_t> ending;
    size_t want;  // results handed over
    // On several threads, this index is not done before the one after it.
    std::optional<size_t> heldBack;
  } const kCases[] = {
      {"first", {0}, 1, {}},
      {"middle", {250}, 251, {}},
      {"last", {499}, 500, {}},
      {"two", {130, 370}, 131, {}},
      // A later index ends the run first, then an earlier one ends it sooner.
      {"earlier but later found", {3, 4}, 4, 3},
  };
  for (const Case& c : kCases) {
    for (unsigned threads : {1u, 4u, 16u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::latch nextDone(1);
      std::vector<size_t> got;
      InOrder(
          500, threads,
          [&](size_t i) {
            jitter(i);
            if (threads > 1 && c.heldBack == i) {
              nextDone.wait();
            }
            if (threads > 1 && c.heldBack && *c.heldBack + 1 == i) {
              nextDone.count_down();
            }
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
  // The consumer is held up at index 0 until index 5, which ends the run, is computed, so that
  // the workers are free to run on to the end of the window of waiting results. The thread
  // that found the end starts nothing after it. (Another may have taken an index past it
  // before it was found.)
  static std::atomic<int> runs{0};
  for (unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    std::latch endFound(1);
    std::atomic<int> pastTheEnd{0};
    std::vector<size_t> got;
    const int run = ++runs;
    InOrder(
        10000, threads,
        [&](size_t i) {
          thread_local int foundIn = 0;  // the run in which this thread found the end
          if (i > 5 && foundIn == run) {
            pastTheEnd++;
          }
          if (i == 5) {
            foundIn = run;
            endFound.count_down();
          }
          return i == 5;
        },
        [](bool ends) { return ends; },
        [&](size_t i, bool) {
          if (i == 0) {
            endFound.wait();
          }
          got.push_back(i);
          return true;
        });
    EXPECT_THAT(got, ElementsAreArray(upTo(6)));
    EXPECT_EQ(pastTheEnd.load(), 0);
  }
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
    OtherThread other;
    InOrder(
        200, threads,
        [&](size_t i) {
          other.Ran();
          if (threads > 1 && i == 0) {
            other.Wait();
          }
          return i;
        },
        [](size_t) { return false; }, [](size_t, size_t) { return true; });
    const std::set<std::thread::id> ids = other.Ids();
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
    // Each run has a helper at work: its first index waits for another thread.
    OtherThread other;
    InOrder(
        16, 4,
        [&](size_t i) {
          other.Ran();
          thread_local int lastRun = 0;
          thread_local int runs = 0;
          if (std::this_thread::get_id() != caller && lastRun != run) {
            lastRun = run;
            runs++;
            for (int seen = most.load(); runs > seen && !most.compare_exchange_weak(seen, runs);) {
            }
          }
          if (i == 0) {
            other.Wait();
          }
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

// However runs nest and however many threads start them, the work runs on those threads and
// on at most CPUs() helpers, and every run hands over its own results in order.
TEST(InOrderTest, NestedAndConcurrentRunsShareABoundedPool) {
  constexpr int kCallers = 3;
  OtherThread seen;
  std::atomic<int> wrong{0};
  auto nested = [&](size_t n, size_t base) {
    size_t next = 0;
    InOrder(
        n, 8,
        [&](size_t i) {
          seen.Ran();
          jitter(i);
          return base + i;
        },
        [](size_t) { return false; },
        [&](size_t i, size_t r) {
          if (i != next++ || r != base + i) {
            wrong++;
          }
          return true;
        });
    return next == n;
  };
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; c++) {
    callers.emplace_back([&, c] {
      for (int run = 0; run < 5; run++) {
        size_t next = 0;
        InOrder(
            16, 8,
            [&](size_t i) {
              seen.Ran();
              return nested(40, 1000 * i + 100000 * static_cast<size_t>(c));
            },
            [](bool) { return false; },
            [&](size_t i, bool complete) {
              if (i != next++ || !complete) {
                wrong++;
              }
              return true;
            });
        if (next != 16) {
          wrong++;
        }
      }
    });
  }
  for (std::thread& t : callers) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(seen.Ids().size(), CPUs() + kCallers);
}

// With every helper at work in one run, a run started from inside it has none to take: it runs
// on its caller's thread alone, and does not wait.
TEST(InOrderTest, ARunWhileEveryHelperIsBusyRunsOnItsCaller) {
  const size_t pieces = CPUs() + 1;  // the caller and every helper, each held in one piece
  std::latch allBusy(static_cast<ptrdiff_t>(pieces));
  std::latch allNestedDone(static_cast<ptrdiff_t>(pieces));
  std::atomic<int> elsewhere{0}, wrong{0};
  ForEach(pieces, static_cast<unsigned>(pieces), [&](size_t) {
    allBusy.arrive_and_wait();
    const std::thread::id self = std::this_thread::get_id();
    size_t next = 0;
    InOrder(
        100, 4,
        [&](size_t i) {
          if (std::this_thread::get_id() != self) {
            elsewhere++;
          }
          return i;
        },
        [](size_t) { return false; },
        [&](size_t i, size_t r) {
          if (i != next++ || r != i) {
            wrong++;
          }
          return true;
        });
    if (next != 100) {
      wrong++;
    }
    // No piece ends, and so no helper comes free, before every nested run is done.
    allNestedDone.arrive_and_wait();
  });
  EXPECT_EQ(elsewhere.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

struct Thrown {
  size_t at;
};

// A piece of work that throws ends the run there: every result before it is handed over, and
// its exception leaves only once the work in progress on other threads is done. Of two that
// throw, the lower index's exception is the one that leaves, whichever is thrown first.
TEST(InOrderTest, AThrowingPieceEndsTheRunOnceTheOthersAreDone) {
  for (bool earlierThrowsLater : {false, true}) {
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(earlierThrowsLater ? "3 and 5 throw" : "5 throws") + ", threads " +
                   std::to_string(threads));
      const bool several = threads > 1;
      std::latch sixStarted(1), fiveThrown(1);
      std::atomic<bool> sixDone{false};
      std::vector<size_t> got;
      std::optional<size_t> caught;
      try {
        InOrder(
            1000, threads,
            [&](size_t i) {
              // On several threads, 5 throws while 6 is at work, or (with the earlier one)
              // before 3 does.
              if (several && i == 6 && !earlierThrowsLater) {
                sixStarted.count_down();
                fiveThrown.wait();
                sixDone = true;
              }
              if (i == 5) {
                if (several && !earlierThrowsLater) {
                  sixStarted.wait();
                }
                fiveThrown.count_down();
                throw Thrown{5};
              }
              if (i == 3 && earlierThrowsLater) {
                if (several) {
                  fiveThrown.wait();
                }
                throw Thrown{3};
              }
              return i;
            },
            [](size_t) { return false; },
            [&](size_t i, size_t) {
              got.push_back(i);
              return true;
            });
      } catch (const Thrown& t) {
        caught = t.at;
        EXPECT_EQ(sixDone.load(), several && !earlierThrowsLater);
      }
      const size_t want = earlierThrowsLater ? 3 : 5;
      EXPECT_EQ(caught, want);
      EXPECT_THAT(got, ElementsAreArray(upTo(want)));
    }
  }
}

// An exception from the consumer leaves once the work in progress is done.
TEST(InOrderTest, AThrowingConsumerEndsTheRunOnceTheWorkIsDone) {
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const bool several = threads > 1;
    // On several threads, the first piece a helper starts past 10 is held until the consumer
    // has thrown at 10. (The caller's own pieces are done before it takes 10.)
    std::atomic<bool> holding{false};
    std::latch heldStarted(1), consumerThrew(1);
    std::atomic<bool> heldDone{false};
    std::optional<size_t> caught;
    try {
      InOrder(
          1000, threads,
          [&](size_t i) {
            if (i > 10 && std::this_thread::get_id() != caller && !holding.exchange(true)) {
              heldStarted.count_down();
              consumerThrew.wait();
              heldDone = true;
            }
            return i;
          },
          [](size_t) { return false; },
          [&](size_t i, size_t) {
            if (i == 10) {
              if (several) {
                heldStarted.wait();
              }
              consumerThrew.count_down();
              throw Thrown{i};
            }
            return true;
          });
    } catch (const Thrown& t) {
      caught = t.at;
      EXPECT_EQ(heldDone.load(), several);
    }
    EXPECT_EQ(caught, 10u);
  }
}

// Every group is computed once, whole (the last one short), and every result is handed over
// once, in item order, with its own index.
TEST(InGroupsTest, HandsEveryResultOverInItemOrder) {
  for (size_t group : {size_t{1}, size_t{3}, size_t{8}}) {
    for (unsigned threads : {1u, 2u, 8u}) {
      for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{1000}}) {
        SCOPED_TRACE("group " + std::to_string(group) + ", threads " + std::to_string(threads) +
                     ", n " + std::to_string(n));
        std::mutex mu;
        std::vector<std::pair<size_t, size_t>> calls;  // (first, count)
        std::vector<size_t> got;
        InGroups(
            n, group, threads,
            [&](size_t first, size_t count) {
              {
                std::lock_guard<std::mutex> lock(mu);
                calls.emplace_back(first, count);
              }
              jitter(first);
              std::vector<std::string> out;
              for (size_t i = first; i < first + count; i++) {
                out.push_back(std::to_string(i));
              }
              return out;
            },
            [](const std::string&) { return false; },
            [&](size_t i, std::string r) {
              EXPECT_EQ(r, std::to_string(i));
              got.push_back(i);
              return true;
            });
        EXPECT_THAT(got, ElementsAreArray(upTo(n)));
        std::sort(calls.begin(), calls.end());
        std::vector<std::pair<size_t, size_t>> want;
        for (size_t first = 0; first < n; first += group) {
          want.emplace_back(first, std::min(group, n - first));
        }
        EXPECT_EQ(calls, want);
      }
    }
  }
}

// The first ending item in item order ends the run, whichever group is done first: every item
// before it is handed over, none after it, not even the rest of its own group.
TEST(InGroupsTest, StopsAtTheFirstEndingItemInItemOrder) {
  constexpr size_t kGroup = 8;
  struct Case {
    const char* name;
    std::set<size_t> ending;
    size_t want;  // results handed over
    // On several threads, group 0 is not done before the group of this item.
    std::optional<size_t> doneFirst;
  } const kCases[] = {
      {"first item", {0}, 1, {}},
      {"inside a group", {13}, 14, {}},
      {"two in one group", {11, 13}, 12, {}},
      {"last item", {99}, 100, {}},
      {"a later group ends first", {3, 20}, 4, 20},
  };
  for (const Case& c : kCases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const bool hold = threads > 1 && c.doneFirst.has_value();
      std::latch laterDone(1);
      std::vector<size_t> got;
      InGroups(
          100, kGroup, threads,
          [&](size_t first, size_t count) {
            if (hold && first == 0) {
              laterDone.wait();
            }
            std::vector<bool> out;
            for (size_t i = first; i < first + count; i++) {
              out.push_back(c.ending.contains(i));
            }
            if (hold && first == *c.doneFirst / kGroup * kGroup) {
              laterDone.count_down();
            }
            return out;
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

TEST(InGroupsTest, StartsNoGroupPastAKnownEnd) {
  // Item 45 (group 5) ends the run. On several threads the consumer is held up at item 0 until
  // group 5 is done, so that the workers are free to run on; the thread that found the end
  // starts no group after it (another may have taken one before it was found). On one thread
  // no group after it is started at all.
  static std::atomic<int> runs{0};
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    std::latch endFound(1);
    std::atomic<int> pastTheEnd{0};
    std::vector<size_t> got;
    const int run = ++runs;
    InGroups(
        10000, 8, threads,
        [&](size_t first, size_t count) {
          thread_local int foundIn = 0;  // the run in which this thread found the end
          if (first > 40 && (threads == 1 || foundIn == run)) {
            pastTheEnd++;
          }
          std::vector<bool> out;
          for (size_t i = first; i < first + count; i++) {
            out.push_back(i == 45);
          }
          if (first == 40) {
            foundIn = run;
            endFound.count_down();
          }
          return out;
        },
        [](bool ends) { return ends; },
        [&](size_t i, bool) {
          if (threads > 1 && i == 0) {
            endFound.wait();
          }
          got.push_back(i);
          return true;
        });
    EXPECT_THAT(got, ElementsAreArray(upTo(46)));
    EXPECT_EQ(pastTheEnd.load(), 0);
  }
}

TEST(InGroupsTest, AConsumerThatStopsTakesNothingMore) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<size_t> got;
    InGroups(
        1000, 8, threads, [](size_t first, size_t count) { return upTo(first + count); },
        [](size_t) { return false; },
        [&](size_t i, size_t) {
          got.push_back(i);
          return i < 10;  // inside the second group
        });
    EXPECT_THAT(got, ElementsAreArray(upTo(11)));
  }
}

// A group whose work throws ends the run there as an ending item would: every item of the
// groups before it is handed over, then the exception of the lowest such group leaves, however
// the throws fall in time. An item that ends the run before it keeps its exception from leaving.
TEST(InGroupsTest, AThrowingGroupEndsTheRunAfterTheGroupsBeforeIt) {
  constexpr size_t kGroup = 8;
  struct Case {
    const char* name;
    std::set<size_t> throwing;  // groups
    std::optional<size_t> ending;
    size_t want;                   // results handed over
    std::optional<size_t> thrown;  // the group whose exception leaves
    std::optional<size_t> first;   // on several threads, the group that throws first
  } const kCases[] = {
      {"one group", {2}, {}, 16, 2, {}},
      {"a later group throws first", {1, 3}, {}, 8, 1, 3},
      {"an earlier item ends", {2}, 5, 6, {}, 2},
  };
  for (const Case& c : kCases) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const bool hold = threads > 1 && c.first.has_value();
      std::latch firstThrown(1);
      std::vector<size_t> got;
      std::optional<size_t> caught;
      try {
        InGroups(
            100, kGroup, threads,
            [&](size_t first, size_t count) {
              const size_t g = first / kGroup;
              // The group that throws or ends before the one that throws first waits for it.
              const bool endsHere = c.ending.has_value() && *c.ending / kGroup == g;
              if (hold && g < *c.first && (c.throwing.contains(g) || endsHere)) {
                firstThrown.wait();
              }
              if (c.throwing.contains(g)) {
                if (hold && g == *c.first) {
                  firstThrown.count_down();
                }
                throw Thrown{g};
              }
              std::vector<bool> out;
              for (size_t i = first; i < first + count; i++) {
                out.push_back(c.ending == i);
              }
              return out;
            },
            [](bool ends) { return ends; },
            [&](size_t i, bool) {
              got.push_back(i);
              return true;
            });
      } catch (const Thrown& t) {
        caught = t.at;
      }
      EXPECT_EQ(caught, c.thrown);
      EXPECT_THAT(got, ElementsAreArray(upTo(c.want)));
    }
  }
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
