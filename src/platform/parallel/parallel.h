// Running independent pieces of work on several threads while their results are taken in the
// order of their indices on the calling thread, so that what the results lead to (records
// logged, the error reported, the exception thrown) is that of doing the work one piece after
// the other; and, built on that, the same for items computed a group at a time, running work
// on every index, and sorting.
//
// Where the work runs: on the thread that starts a run and on helpers, threads of a pool kept
// for the life of the process and never more than CPUs() of them. A run asked for `threads`
// takes up to `threads` - 1 helpers from those free when it starts (the pool starts them as
// they are first needed) and never waits for one: a run started while every helper is busy
// (from inside the work of another run, or from another thread) runs on its caller's thread
// alone. A run returns only when each helper it took has left it and is idle again, so the
// next run finds them. The caller computes pieces too while its next result is not there, so
// no piece of work may wait for something that only `consume` does.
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
// among them, and hands each result to `consume(i, std::move(result))` on the calling thread,
// strictly in index order. `consume` returns false to take no further result. `ends(result)`,
// asked on the worker, says that a result ends the run: once one is known at index i, no work
// above i is started, but every index below i is still computed and handed over first, so a
// run stops at the first ending result in index order whatever the timing. No index is started
// while the one kSlotsPerThread * `threads` below it is not yet taken, which bounds the results
// held. With `threads` <= 1 nothing runs on another thread. `work` and `ends` must be safe to
// call from several threads at once.
//
// An exception from `work(i)` or `ends` ends the run at i as an ending result would: every
// result below i is handed over, then InOrder throws it on the calling thread, once no work of
// the run is left on any thread. An exception from `consume` is thrown the same way, after the
// work in progress is done. Either way it is the exception the pieces done one after the other
// would have thrown first; work above it may have run, and its results are dropped.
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

// InGroups is InOrder over the items [0, n) for work that is cheaper done on several items at
// once (signatures verified together): `work(first, count)` computes the items first .. first
// + count - 1, `group` of them or the rest, and returns their results in item order as a
// std::vector. Each result is handed to `consume(i, std::move(result))` on the calling
// thread, in item order, and `consume` returns false to take no further one. `ends(result)`,
// asked on the worker, says that a result ends the run: it is the last handed over, the items
// after it in its group are dropped, and once it is known no group after its group is started,
// so a run stops at the first ending result in item order whatever the timing. Up to
// kSlotsPerThread groups per thread wait to be taken. Exceptions are those of InOrder, each
// group being one piece of work.
template <class Work, class Ends, class Consume>
void InGroups(size_t n, size_t group, unsigned threads, Work work, Ends ends, Consume consume) {
  using Results = decltype(work(size_t{0}, size_t{0}));
  group = std::max<size_t>(group, 1);
  struct Done {
    Results results;
    size_t end;  // the first ending result, or results.size()
  };
  InOrder((n + group - 1) / group, threads,
          [&](size_t g) {
            const size_t first = g * group;
            Done done{work(first, std::min(group, n - first)), 0};
            while (done.end < done.results.size() && !ends(done.results[done.end])) {
              done.end++;
            }
            return done;
          },
          [](const Done& done) { return done.end < done.results.size(); },
          [&](size_t g, Done done) {
            const size_t last = std::min(done.end + 1, done.results.size());
            for (size_t j = 0; j < last; j++) {
              if (!consume(g * group + j, std::move(done.results[j]))) {
                return false;
              }
            }
            return true;
          },
          // As many groups as InOrder keeps pieces: on a busy machine the thread computing the
          // group taken next can lose its processor for a while, and the others go on only as
          // far as the groups waiting behind it allow.
          kSlotsPerThread);
}

// ForEach runs `f(i)` for every i in [0, n) on up to `threads` threads, the calling one among
// them, and returns when all are done. `f` must be safe to call from several threads at once.
// If some `f(i)` throw, ForEach throws the exception of the lowest such i once no work is left
// running; every index below it has run, those above it may not have.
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
