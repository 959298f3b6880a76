#include "platform/parallel/parallel.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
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

struct Schedule;

// Helpers are threads kept for the life of the process, at most CPUs() of them: a large
// document starts many short runs, and starting a thread for each would cost more than some
// of them take. An idle helper waits for the one run it is given. A run takes only helpers
// that are idle (or not yet started) and never waits for one to come free, so runs from
// several threads, or from inside each other's work, cannot wait on each other.
struct Helper {
  std::condition_variable wake;
  Schedule* run = nullptr;
};

struct Pool {
  std::mutex mu;
  std::vector<Helper*> idle;
  unsigned started = 0;
  unsigned bound = 0;
};

Pool& pool() {
  // Never destroyed: idle helpers still wait on it while the process exits.
  static Pool* const p = [] {
    auto* made = new Pool;
    made->bound = CPUs();
    return made;
  }();
  return *p;
}

void helperLoop(Helper* self);

// Schedule is what the workers and the consumer of one run share, all of it guarded by `mu`.
// Index i lives in slot i % slots, so no index is started until the one `slots` below it is
// taken.
struct Schedule {
  const std::function<bool(size_t, size_t)>* work = nullptr;
  size_t slots = 0;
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
  std::vector<std::exception_ptr> thrown;  // by the work of the slot's index

  // start takes the next index if there is room for it, computes it with the lock released
  // and files the result; false when there is nothing to start. Work that throws ends the run
  // there, as an ending result does.
  bool start(std::unique_lock<std::mutex>& lock) {
    if (stopped || next >= limit || next >= taken + slots) {
      return false;
    }
    const size_t i = next++;
    const size_t slot = i % slots;
    lock.unlock();
    bool ends = false;
    std::exception_ptr failure;
    try {
      ends = (*work)(i, slot);
    } catch (...) {
      failure = std::current_exception();
      ends = true;
    }
    lock.lock();
    filled[slot] = true;
    thrown[slot] = std::move(failure);
    if (ends && i + 1 < limit) {
      limit = i + 1;
    }
    if (i == taken && consumerWaiting) {
      resultReady.notify_one();
    }
    return true;
  }

  // help is a helper's share of the run: it starts indices until there are none to start.
  void help() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      if (start(lock)) {
        continue;
      }
      if (stopped || next >= limit) {
        return;
      }
      waiting++;
      slotFree.wait(lock);
      waiting--;
    }
  }

  // left is the last thing a helper does with the run: once it is unlocked, the caller may
  // return and the schedule be gone.
  void left() {
    std::lock_guard<std::mutex> lock(mu);
    if (--helpersLeft == 0) {
      helpersDone.notify_one();
    }
  }

  // enlist gives the run up to `wanted` helpers, those idle first, and counts them in
  // helpersLeft before any of them can leave.
  void enlist(size_t wanted) {
    Pool& p = pool();
    std::lock_guard<std::mutex> poolLock(p.mu);
    std::lock_guard<std::mutex> lock(mu);
    while (helpersLeft < wanted) {
      Helper* h = nullptr;
      if (!p.idle.empty()) {
        h = p.idle.back();
        p.idle.pop_back();
      } else if (p.started < p.bound) {
        h = new Helper;
        try {
          std::thread(helperLoop, h).detach();
        } catch (const std::system_error&) {
          // No thread to be had: the caller and the helpers it has do it all.
          delete h;
          break;
        }
        p.started++;
      } else {
        break;
      }
      h->run = this;
      helpersLeft++;
      h->wake.notify_one();
    }
  }
};

void helperLoop(Helper* self) {
  Pool& p = pool();
  std::unique_lock<std::mutex> lock(p.mu);
  for (;;) {
    self->wake.wait(lock, [self] { return self->run != nullptr; });
    Schedule* run = self->run;
    self->run = nullptr;
    lock.unlock();
    run->help();
    // Idle again before the run learns that this helper has left, so that the run the caller
    // starts next finds it.
    lock.lock();
    p.idle.push_back(self);
    lock.unlock();
    run->left();
    lock.lock();
  }
}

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
  s.work = &work;
  s.slots = slots;
  s.limit = n;
  s.filled.assign(slots, false);
  s.thrown.resize(slots);
  // The caller is one of the `threads`: it works while its next result is not there, rather
  // than sleep while the others are short of a processor.
  s.enlist(std::min<size_t>(threads, n) - 1);

  std::exception_ptr failure;
  for (size_t i = 0;; i++) {
    std::unique_lock<std::mutex> lock(s.mu);
    // Every index below `limit` is started in turn, so the one awaited here comes.
    while (i < s.limit && !s.filled[i % slots]) {
      if (!s.start(lock)) {
        s.consumerWaiting = true;
        s.resultReady.wait(lock);
        s.consumerWaiting = false;
      }
    }
    if (i >= s.limit) {
      break;
    }
    if (s.thrown[i % slots]) {
      failure = std::move(s.thrown[i % slots]);
      break;
    }
    lock.unlock();
    bool more = false;
    try {
      more = consume(i, i % slots);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    s.filled[i % slots] = false;
    s.taken = i + 1;
    if (!more) {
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
  lock.unlock();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace internal
}  // namespace vorla::parallel
