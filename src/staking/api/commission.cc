/*
 * Checks, amends and looks up commission schedules, whose rate and bound steps each hold until the
 * next one starts. A genesis schedule is checked and then pruned in place; an amendment is checked
 * by itself first, and only then is the stored schedule pruned and spliced. Both paths end by
 * comparing rates with bounds, which needs pruned lists because it takes the first step of each as
 * its starting point. Pruning, splicing and lookup all rely on ascending start epochs. A failure
 * after pruning leaves the schedule changed.
 */
#include "staking/api/commission.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "staking/api/api.h"

namespace vorla::staking {
namespace {

using quantity::Quantity;

// rate is a rate as a fraction: "5000/100000".
std::string rate(const Quantity& r) {
  return r.String() + "/" + CommissionRateDenominator().String();
}

template <class Step>
size_t count(const std::optional<std::vector<Step>>& steps) {
  return steps ? steps->size() : 0;
}

// The pointer leads into the list itself, so it holds only until the list changes.
template <class Step>
const Step* first(const std::optional<std::vector<Step>>& steps) {
  return count(steps) == 0 ? nullptr : &steps->front();
}

// A step ends when its successor starts, so the test looks one step ahead. With starts 0, 10, 20,
// 30 and now 25, drop reaches 2 and the steps at 20 and 30 stay.
template <class Step>
void pruneSteps(std::optional<std::vector<Step>>& steps, EpochTime now) {
  if (!steps) {
    return;
  }
  size_t drop = 0;
  // At least two steps must remain before one is dropped, which keeps the last step and keeps the
  // unsigned subtraction from wrapping.
  while (steps->size() - drop >= 2 && (*steps)[drop + 1].Start <= now) {
    ++drop;
  }
  steps->erase(steps->begin(), steps->begin() + static_cast<std::ptrdiff_t>(drop));
}

template <class Step>
void amendSteps(std::optional<std::vector<Step>>& steps,
                const std::optional<std::vector<Step>>& amendment) {
  if (count(amendment) == 0) {
    return;
  }
  if (!steps) {
    steps.emplace();
  }
  const EpochTime start = amendment->front().Start;
  // A step with the same start as the amendment is replaced too. Starts 0, 10, 20 amended with 10,
  // 40 become 0, 10, 40, still ascending because the kept steps come before the new ones.
  auto from = std::find_if(steps->begin(), steps->end(),
                           [start](const Step& s) { return s.Start >= start; });
  steps->erase(from, steps->end());
  steps->insert(steps->end(), amendment->begin(), amendment->end());
}

// validateStart checks that step i of a list (`kind` "rate" or "bound") starts on the
// interval and after the step before it.
template <class Step>
Status validateStart(std::string_view kind, const std::vector<Step>& steps, size_t i,
                     EpochTime interval) {
  const EpochTime start = steps[i].Start;
  // No epoch is aligned with an interval of 0: a schedule with steps needs a positive one.
  if (interval == 0 || start % interval != 0) {
    return errors::Plain(
        fmt::format("{} step {} start epoch {} not aligned with commission rate change interval {}",
                    kind, i, start, interval));
  }
  if (i > 0 && steps[i - 1].Start >= start) {
    return errors::Plain(
        fmt::format("{} step {} start epoch {} not after previous step start "
                    "epoch {}",
                    kind, i, start, steps[i - 1].Start));
  }
  return errors::Ok();
}

}  // namespace

Status CommissionSchedule::validateComplexity(const CommissionScheduleRules& rules) const {
  // The cast keeps the comparison signed: a limit of -1 refuses even an empty schedule, whereas
  // unsigned it would become a huge limit.
  const auto rates = static_cast<int64_t>(count(Rates));
  if (rates > rules.MaxRateSteps) {
    return errors::Plain(
        fmt::format("rate schedule {} steps exceeds maximum {}", rates, rules.MaxRateSteps));
  }
  const auto bounds = static_cast<int64_t>(count(Bounds));
  if (bounds > rules.MaxBoundSteps) {
    return errors::Plain(
        fmt::format("bound schedule {} steps exceeds maximum {}", bounds, rules.MaxBoundSteps));
  }
  return errors::Ok();
}

Status CommissionSchedule::validateNondegenerate(const CommissionScheduleRules& rules) const {
  const Quantity& unity = CommissionRateDenominator();
  for (size_t i = 0; i < count(Rates); ++i) {
    const CommissionRateStep& step = (*Rates)[i];
    VORLA_TRY(validateStart("rate", *Rates, i, rules.RateChangeInterval));
    if (step.Rate.Cmp(unity) > 0) {
      return errors::Plain(fmt::format("rate step {} rate {} over unity", i, rate(step.Rate)));
    }
  }
  for (size_t i = 0; i < count(Bounds); ++i) {
    const CommissionRateBoundStep& step = (*Bounds)[i];
    VORLA_TRY(validateStart("bound", *Bounds, i, rules.RateChangeInterval));
    if (step.RateMin.Cmp(unity) > 0) {
      return errors::Plain(
          fmt::format("bound step {} minimum rate {} over unity", i, rate(step.RateMin)));
    }
    if (step.RateMax.Cmp(unity) > 0) {
      return errors::Plain(
          fmt::format("bound step {} maximum rate {} over unity", i, rate(step.RateMax)));
    }
    if (step.RateMax.Cmp(step.RateMin) < 0) {
      return errors::Plain(fmt::format("bound step {} maximum rate {} less than minimum rate {}", i,
                                       rate(step.RateMax), rate(step.RateMin)));
    }
  }
  return errors::Ok();
}

// Looking at the first step of each list is enough only once validateNondegenerate has shown the
// amendment's steps to ascend.
Status CommissionSchedule::validateAmendmentAcceptable(const CommissionScheduleRules& rules,
                                                       EpochTime now) const {
  if (const CommissionRateStep* r = first(Rates); r != nullptr && r->Start <= now) {
    return errors::Plain(fmt::format(
        "rate schedule with start epoch {} must not alter rate on or before {}", r->Start, now));
  }
  // With a lead of 5 at epoch 10, a bound step at 15 is refused and one at 16 passes.
  const EpochTime horizon = now + rules.RateBoundLead;
  if (const CommissionRateBoundStep* b = first(Bounds); b != nullptr && b->Start <= horizon) {
    return errors::Plain(
        fmt::format("bound schedule with start epoch {} must not alter bound on or before {}",
                    b->Start, horizon));
  }
  return errors::Ok();
}

void CommissionSchedule::prune(EpochTime now) {
  pruneSteps(Rates, now);
  pruneSteps(Bounds, now);
}

void CommissionSchedule::amend(const CommissionSchedule& amendment) {
  amendSteps(Rates, amendment.Rates);
  amendSteps(Bounds, amendment.Bounds);
}

// Walks both lists like a merge, comparing the pair in force after each change, so future steps
// are covered as well as the present.
Status CommissionSchedule::validateWithinBound(EpochTime now) const {
  const size_t rates = count(Rates), bounds = count(Bounds);
  if (rates == 0 && bounds == 0) {
    return errors::Ok();
  }
  if (rates == 0) {
    return errors::Plain("rates missing");
  }
  if (bounds == 0) {
    return errors::Plain("bounds missing");
  }
  const std::vector<CommissionRateStep>& r = *Rates;
  const std::vector<CommissionRateBoundStep>& b = *Bounds;
  EpochTime epoch = now;
  // Unless both lists are already running, they must begin together; otherwise there would be
  // epochs with a rate but no bound, or the reverse.
  if (r[0].Start > now || b[0].Start > now) {
    if (r[0].Start != b[0].Start) {
      return errors::Plain(
          fmt::format("rate schedule start epoch {} and bound schedule start epoch {} don't match",
                      r[0].Start, b[0].Start));
    }
    epoch = r[0].Start;
  }
  size_t ri = 0, bi = 0;
  for (;;) {
    if (r[ri].Rate.Cmp(b[bi].RateMin) < 0) {
      return errors::Plain(fmt::format(
          "rate {} from rate step {} less than minimum rate {} from bound step {} at epoch {}",
          rate(r[ri].Rate), ri, rate(b[bi].RateMin), bi, epoch));
    }
    if (r[ri].Rate.Cmp(b[bi].RateMax) > 0) {
      return errors::Plain(fmt::format(
          "rate {} from rate step {} greater than maximum rate {} from bound step {} at epoch {}",
          rate(r[ri].Rate), ri, rate(b[bi].RateMax), bi, epoch));
    }
    const bool nextRate = ri + 1 < rates, nextBound = bi + 1 < bounds;
    if (!nextRate && !nextBound) {
      return errors::Ok();
    }
    // When both change at the same epoch, both advance.
    const bool advanceRate = nextRate && (!nextBound || r[ri + 1].Start <= b[bi + 1].Start);
    // With rates at 0, 20 and bounds at 0, 10, the bound advances first and the old rate is
    // compared with it at 10 before the rate moves on at 20.
    const bool advanceBound = nextBound && (!nextRate || b[bi + 1].Start <= r[ri + 1].Start);
    if (advanceRate) {
      epoch = r[++ri].Start;
    }
    if (advanceBound) {
      epoch = b[++bi].Start;
    }
  }
}

Status CommissionSchedule::PruneAndValidateForGenesis(const CommissionScheduleRules& rules,
                                                      EpochTime now) {
  // The limits count past steps too, since pruning has not happened yet.
  VORLA_TRY(validateComplexity(rules));
  VORLA_TRY(validateNondegenerate(rules));
  prune(now);
  if (Status st = validateWithinBound(now); !st.ok()) {
    return errors::Wrap(st.error(), "after pruning");
  }
  return errors::Ok();
}

Status CommissionSchedule::AmendAndPruneAndValidate(const CommissionSchedule& amendment,
                                                    const CommissionScheduleRules& rules,
                                                    EpochTime now) {
  Status st = amendment.validateComplexity(rules);
  if (st.ok()) {
    st = amendment.validateNondegenerate(rules);
  }
  if (st.ok()) {
    st = amendment.validateAmendmentAcceptable(rules, now);
  }
  if (!st.ok()) {
    return errors::Wrap(st.error(), "amendment");
  }
  prune(now);
  amend(amendment);
  // The count is checked again because kept and new steps add up: under a limit of 1, a kept step
  // at 10 and a new one at 20 make 2.
  st = validateComplexity(rules);
  if (st.ok()) {
    st = validateWithinBound(now);
  }
  if (!st.ok()) {
    return errors::Wrap(st.error(), "after pruning and amending");
  }
  return errors::Ok();
}

const Quantity* CommissionSchedule::CurrentRate(EpochTime now) const {
  const Quantity* current = nullptr;
  // The loop stops at the first future step, so the schedule need not be pruned but must ascend.
  for (size_t i = 0; i < count(Rates) && (*Rates)[i].Start <= now; ++i) {
    current = &(*Rates)[i].Rate;
  }
  return current;
}

}  // namespace vorla::staking
