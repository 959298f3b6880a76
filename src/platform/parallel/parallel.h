// Running independent pieces of work on several threads while their results are taken in the
// order of their indices on the calling thread, so that what the results lead to (records
// logged, the error reported) is that of doing the work one piece after the other; and, built
// on that, running work on every index and sorting.
#ifndef VORLA_PLATFORM_PARALLEL_PARALLEL_H_
#define VORLA_PLATFORM_PARALLEL_PARALLEL_H_

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vorla::parallel {

// CPUs is the number of processors the process may run on (its affinity mask, so taskset and
// container CPU sets count), at least 1.
unsigned CPUs();

// kSlotsPerThread is how many results per worker may wait to be taken, unless InOrder is told.
inline constexpr size_t kSlotsPerThread = 32;

namespace internal {

// runInOrder is the scheduling of InOrder, apart from the results' type. work(i, slot) computes
// result i into `slot` and returns whether it ends the run; consume(i, slot) takes it.
void runInOrder(size_t n, unsigned threads, size_t slots,
                const std::function<bool(size_t, size_t)>& work,
                const std::function<bool(size_t, size_t)>& consume);

}  // namespace internal

// InOrder computes `work(i)` for every i in [0, n) on up to `threads` threads, the calling one
// among them, and hands
// each result to `consume(i, std::move(result))` on the calling thread, strictly in index
// order. `consume` returns false to take no further result. `ends(result)`, asked on the
// worker, says that a result ends the run: once one is known at index i, no work above i is
// started, but every index below i is still computed and handed over first, so a run stops at
// the first ending result in index order whatever the timing. No index is started while the
// one kSlotsPerThread * `threads` below it is not yet taken, which bounds the results held;
// InOrder returns only when no worker is left. The threads besides the caller are kept for
// later runs rather than ended.
// With `threads` <= 1 nothing runs on another thread. `work` and `ends` must be safe to call
// from several threads at once.
template <class Work, class Ends, class Consume>
void InOrder(size_t n, unsigned threads, Work work, Ends ends, Consume consume,
             size_t slotsPerThread = kSlotsPerThread) {
  using R = decltype(work(size_t{0}));
  const size_t slots = threads <= 1 ? 1 : std::max<size_t>(slotsPerThread, 1) * threads;
  std::vector<std::optional<R>> results(slots);
  internal::runInOrder(
      n, threads, slots,
      [&](size_t i, size_t slot) {
        results[slot].emplace(work(i));
        return static_cast<bool>(ends(*results[slot]));
      },
      [&](size_t i, size_t slot) {
        const bool more = static_cast<bool>(consume(i, std::move(*results[slot])));
        results[slot].reset();
        return more;
      });
}

// ForEach runs `f(i)` for every i in [0, n) on up to `threads` threads, the calling one among
// them, and returns when all are done. `f` must be safe to call from several threads at once.
template <class F>
void ForEach(size_t n, unsigned threads, F f) {
  InOrder(
      n, threads,
      [&](size_t i) {
        f(i);
        return true;
      },
      [](bool) { return false; }, [](size_t, bool) { return true; });
}

// kSortRun is the fewest elements Sort gives a thread of its own.
inline constexpr size_t kSortRun = 1024;

// Sort orders [first, last) by `less` as std::sort does, on up to `threads` threads: each
// sorts a run of the elements, then the runs are merged pairwise, the pairs of a round on
// threads of their own. Equal elements may come in any order.
template <class It, class Less>
void Sort(It first, It last, Less less, unsigned threads) {
  const size_t n = static_cast<size_t>(last - first);
  const size_t runs = std::clamp<size_t>(n / kSortRun, 1, std::max(threads, 1u));
  auto at = [&](size_t run) { return first + static_cast<ptrdiff_t>(n * run / runs); };
  ForEach(runs, threads, [&](size_t r) { std::sort(at(r), at(r + 1), less); });
  for (size_t width = 1; width < runs; width *= 2) {
    ForEach((runs + 2 * width - 1) / (2 * width), threads, [&](size_t p) {
      const size_t lo = p * 2 * width;
      std::inplace_merge(at(lo), at(std::min(runs, lo + width)), at(std::min(runs, lo + 2 * width)),
                         less);
    });
  }
}

}  // namespace vorla::parallel

#endif  // VORLA_PLATFORM_PARALLEL_PARALLEL_H_
