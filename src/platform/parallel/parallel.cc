#include "platform/parallel/parallel.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vorla::parallel {

unsigned CPUs() {
  // The mask may be wider than a cpu_set_t on very large machines: grow it until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) {
      break;
    }
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<unsigned>(count) : 1;
    }
    CPU_FREE(set);
    if (errno != EINVAL) {
      break;
    }
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace internal {
namespace {

// Helpers are threads kept for the life of the process: a large document starts many short
// runs, and starting a thread for each would cost more than some of them take. An idle helper
// waits for the one job it is given; a job that finds none idle starts a new one, so every job
// starts at once, as on a thread of its own.
struct Helper {
  std::condition_variable wake;
  std::function<void()> job;
};

struct Helpers {
  std::mutex mu;
  std::vector<Helper*> idle;
};

Helpers& helpers() {
  // Never destroyed: idle helpers still wait on it while the process exits.
  static Helpers* const h = new Helpers;
  return *h;
}

void helperLoop(Helper* self) {
  Helpers& h = helpers();
  std::unique_lock<std::mutex> lock(h.mu);
  for (;;) {
    self->wake.wait(lock, [self] { return self->job != nullptr; });
    std::function<void()> job = std::move(self->job);
    self->job = nullptr;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    h.idle.push_back(self);
  }
}

// runOnHelper runs `job` on an idle helper, or on a new one.
void runOnHelper(std::function<void()> job) {
  Helpers& h = helpers();
  std::lock_guard<std::mutex> lock(h.mu);
  if (h.idle.empty()) {
    auto helper = std::make_unique<Helper>();
    helper->job = std::move(job);
    std::thread(helperLoop, helper.get()).detach();
    helper.release();
    return;
  }
  Helper* helper = h.idle.back();
  h.idle.pop_back();
  helper->job = std::move(job);
  helper->wake.notify_one();
}

// Schedule is what the workers and the consumer share, all of it guarded by `mu`. Index i
// lives in slot i % slots, so no index is started until the one `slots` below it is taken.
struct Schedule {
  std::mutex mu;
  std::condition_variable resultReady;  // the consumer waits for its next index
  std::condition_variable slotFree;     // workers wait for room
  std::condition_variable helpersDone;  // the caller waits for its helpers to leave
  size_t helpersLeft = 0;               // helpers still working for this run
  size_t next = 0;                      // the next index to start
  size_t taken = 0;                     // indices below are handed over
  size_t limit = 0;                     // no index at or above it is started
  size_t waiting = 0;                   // workers waiting for room
  bool consumerWaiting = false;
  bool stopped = false;  // the consumer takes nothing more
  std::vector<bool> filled;
};

}  // namespace

void runInOrder(size_t n, unsigned threads, size_t slots,
                const std::function<bool(size_t, size_t)>& work,
                const std::function<bool(size_t, size_t)>& consume) {
  if (threads <= 1 || n <= 1) {
    for (size_t i = 0; i < n; i++) {
      const bool ends = work(i, 0);
      if (!consume(i, 0) || ends) {
        return;
      }
    }
    return;
  }
  Schedule s;
  s.limit = n;
  s.filled.assign(slots, false);

  // start takes the next index if there is room for it, computes it with the lock released
  // and files the result; false when there is nothing to start.
  auto start = [&](std::unique_lock<std::mutex>& lock) {
    if (s.stopped || s.next >= s.limit || s.next >= s.taken + slots) {
      return false;
    }
    const size_t i = s.next++;
    lock.unlock();
    const bool ends = work(i, i % slots);
    lock.lock();
    s.filled[i % slots] = true;
    if (ends && i + 1 < s.limit) {
      s.limit = i + 1;
    }
    if (i == s.taken && s.consumerWaiting) {
      s.resultReady.notify_one();
    }
    return true;
  };
  auto worker = [&] {
    std::unique_lock<std::mutex> lock(s.mu);
    for (;;) {
      if (start(lock)) {
        continue;
      }
      if (s.stopped || s.next >= s.limit) {
        return;
      }
      s.waiting++;
      s.slotFree.wait(lock);
      s.waiting--;
    }
  };

  // The caller is one of the `threads`: it works while its next result is not there, rather
  // than sleep while the others are short of a processor.
  s.helpersLeft = std::min<size_t>(threads, n) - 1;
  for (size_t t = s.helpersLeft; t > 0; t--) {
    try {
      runOnHelper([&] {
        worker();
        // The last thing a helper does with the schedule: once it is unlocked, the caller may
        // return and the schedule be gone.
        std::lock_guard<std::mutex> lock(s.mu);
        if (--s.helpersLeft == 0) {
          s.helpersDone.notify_one();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the caller and the helpers already at work do it all.
      std::lock_guard<std::mutex> lock(s.mu);
      s.helpersLeft -= t;
      break;
    }
  }
  for (size_t i = 0;; i++) {
    std::unique_lock<std::mutex> lock(s.mu);
    // Every index below `limit` is started in turn, so the one awaited here comes.
    while (i < s.limit && !s.filled[i % slots]) {
      if (!start(lock)) {
        s.consumerWaiting = true;
        s.resultReady.wait(lock);
        s.consumerWaiting = false;
      }
    }
    if (i >= s.limit) {
      break;
    }
    lock.unlock();
    const bool more = consume(i, i % slots);
    lock.lock();
    s.filled[i % slots] = false;
    s.taken = i + 1;
    if (!more) {
      s.stopped = true;
      break;
    }
    if (s.waiting > 0) {
      s.slotFree.notify_one();
    }
  }
  std::unique_lock<std::mutex> lock(s.mu);
  s.stopped = true;
  s.slotFree.notify_all();
  s.helpersDone.wait(lock, [&] { return s.helpersLeft == 0; });
}

}  // namespace internal
}  // namespace vorla::parallel
