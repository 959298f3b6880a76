// Reads a share pool, two amounts, commission rules, an epoch and two commission schedules
// from a JSON document, and checks the staking model's arithmetic and schedule rules against
// a second implementation written here from the rules alone:
//   - the share-pool conversions against GMP's own calls (multiply, then truncate), and
//     Deposit and Withdraw moving exactly those amounts, or failing where the rules say and
//     then changing nothing;
//   - PruneAndValidateForGenesis succeeding exactly when the schedule keeps the step limits,
//     every step is aligned, ordered and within unity, and from `now` on the rate in force
//     keeps within the bound in force; pruning keeping every rate in force from `now` on;
//   - AmendAndPruneAndValidate refusing a bad amendment without a change, and otherwise
//     splicing it in and succeeding exactly when the result keeps the limits and the bounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/quantity/quantity.h"
#include "fuzz/mpz.h"
#include "fuzz/property.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "staking/api/api.h"
#include "staking/api/commission.h"

namespace vorla::fuzz {
namespace {

using quantity::Quantity;
using staking::CommissionRateBoundStep;
using staking::CommissionRateStep;
using staking::CommissionSchedule;
using staking::CommissionScheduleRules;
using staking::EpochTime;

struct Case {
  staking::SharePool Pool;
  Quantity Amount;
  Quantity Holding;
  CommissionScheduleRules Rules;
  EpochTime Now = 0;
  CommissionSchedule Schedule;
  CommissionSchedule Amendment;
};
constexpr auto FieldsOf(const Case*) {
  using fields::F;
  return fields::Table(F("pool", &Case::Pool), F("amount", &Case::Amount),
                       F("holding", &Case::Holding), F("rules", &Case::Rules), F("now", &Case::Now),
                       F("schedule", &Case::Schedule), F("amendment", &Case::Amendment));
}

// mulDiv is a * b / c, truncated.
void mulDiv(Mpz& out, const Mpz& a, const Mpz& b, const Mpz& c) {
  mpz_mul(out.get(), a.get(), b.get());
  mpz_tdiv_q(out.get(), out.get(), c.get());
}

void checkPool(const Case& c) {
  const Mpz balance(c.Pool.Balance), total(c.Pool.TotalShares), amount(c.Amount),
      holding(c.Holding);

  // What `amount` tokens buy: one to one from a pool without shares.
  const bool canBuy = total.sign() == 0 || balance.sign() != 0;
  Mpz shares;
  if (total.sign() == 0) {
    mpz_set(shares.get(), amount.get());
  } else if (canBuy) {
    mulDiv(shares, amount, total, balance);
  }
  const Result<Quantity> s = c.Pool.sharesForTokens(c.Amount);
  Require(s.ok() == canBuy, "sharesForTokens fails exactly for a pool with shares and no tokens");
  if (s.ok()) {
    Require(shares.Is(*s), "sharesForTokens is amount * shares / balance");
  } else {
    Require(s.error() == Error(staking::ErrInvalidArgument), "sharesForTokens names the fault");
  }

  // What `amount` shares are worth: nothing from a pool without tokens or shares.
  Mpz tokens;
  if (amount.sign() != 0 && balance.sign() != 0 && total.sign() != 0) {
    mulDiv(tokens, amount, balance, total);
  }
  const Result<Quantity> t = c.Pool.tokensForShares(c.Amount);
  Require(t.ok() && tokens.Is(*t), "tokensForShares is amount * balance / shares");

  // Deposit `amount` tokens from `holding`.
  {
    staking::SharePool pool = c.Pool;
    Quantity src = c.Holding, dst;
    const Status st = pool.Deposit(&dst, &src, &c.Amount);
    const bool can = canBuy && mpz_cmp(holding.get(), amount.get()) >= 0;
    Require(st.ok() == can, "Deposit fails exactly without shares to buy or tokens to pay");
    if (st.ok()) {
      Mpz want;
      mpz_add(want.get(), balance.get(), amount.get());
      Require(want.Is(pool.Balance), "Deposit adds the tokens to the pool");
      mpz_add(want.get(), total.get(), shares.get());
      Require(want.Is(pool.TotalShares), "Deposit issues the shares bought");
      mpz_sub(want.get(), holding.get(), amount.get());
      Require(want.Is(src) && shares.Is(dst), "Deposit takes the tokens and credits the shares");
    } else {
      Require(pool == c.Pool && src == c.Holding && dst.IsZero(),
              "a failed Deposit changes nothing");
    }
  }

  // Withdraw `amount` shares from `holding`.
  {
    staking::SharePool pool = c.Pool;
    Quantity src = c.Holding, dst;
    const Status st = pool.Withdraw(&dst, &src, &c.Amount);
    const bool can =
        mpz_cmp(holding.get(), amount.get()) >= 0 && mpz_cmp(total.get(), amount.get()) >= 0;
    Require(st.ok() == can, "Withdraw fails exactly for more shares than held or issued");
    if (st.ok()) {
      Mpz want;
      mpz_sub(want.get(), balance.get(), tokens.get());
      Require(want.Is(pool.Balance), "Withdraw pays the tokens from the pool");
      mpz_sub(want.get(), total.get(), amount.get());
      Require(want.Is(pool.TotalShares), "Withdraw retires the shares");
      mpz_sub(want.get(), holding.get(), amount.get());
      Require(want.Is(src) && tokens.Is(dst), "Withdraw takes the shares and pays the tokens");
    } else {
      Require(pool == c.Pool && src == c.Holding && dst.IsZero(),
              "a failed Withdraw changes nothing");
    }
  }
}

// The schedule rules, written again from their statement.

constexpr uint64_t kUnity = 100000;

template <class S>
const std::vector<S>& stepsOf(const std::optional<std::vector<S>>& l) {
  static const std::vector<S> kNone;
  return l.has_value() ? *l : kNone;
}

bool overUnity(const Quantity& q) {
  Quantity unity;
  (void)unity.FromInt64(kUnity);
  return q.Cmp(unity) > 0;
}

bool withinLimits(const CommissionSchedule& cs, const CommissionScheduleRules& rules) {
  return static_cast<int64_t>(stepsOf(cs.Rates).size()) <= rules.MaxRateSteps &&
         static_cast<int64_t>(stepsOf(cs.Bounds).size()) <= rules.MaxBoundSteps;
}

template <class S>
bool alignedAndOrdered(const std::vector<S>& steps, EpochTime interval) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (interval == 0 || steps[i].Start % interval != 0 ||
        (i > 0 && steps[i - 1].Start >= steps[i].Start)) {
      return false;
    }
  }
  return true;
}

bool nondegenerate(const CommissionSchedule& cs, const CommissionScheduleRules& rules) {
  if (!alignedAndOrdered(stepsOf(cs.Rates), rules.RateChangeInterval) ||
      !alignedAndOrdered(stepsOf(cs.Bounds), rules.RateChangeInterval)) {
    return false;
  }
  for (const CommissionRateStep& r : stepsOf(cs.Rates)) {
    if (overUnity(r.Rate)) {
      return false;
    }
  }
  for (const CommissionRateBoundStep& b : stepsOf(cs.Bounds)) {
    if (overUnity(b.RateMin) || overUnity(b.RateMax) || b.RateMax.Cmp(b.RateMin) < 0) {
      return false;
    }
  }
  return true;
}

// inForce is the last step of `steps` that starts at or before `e`, if any.
template <class S>
const S* inForce(const std::vector<S>& steps, EpochTime e) {
  const S* found = nullptr;
  for (const S& s : steps) {
    if (s.Start <= e) {
      found = &s;
    }
  }
  return found;
}

template <class S>
std::vector<S> pruned(const std::vector<S>& steps, EpochTime now) {
  size_t first = 0;
  while (first + 1 < steps.size() && steps[first + 1].Start <= now) {
    ++first;
  }
  return std::vector<S>(steps.begin() + static_cast<ptrdiff_t>(first), steps.end());
}

// keepsBounds walks steps in increasing order: two lists that do not both start by `now`
// start together, the first rate keeps within the first bound, and at every later start the
// rate in force keeps within the bound in force.
bool keepsBounds(const CommissionSchedule& cs, EpochTime now) {
  const std::vector<CommissionRateStep>& rates = stepsOf(cs.Rates);
  const std::vector<CommissionRateBoundStep>& bounds = stepsOf(cs.Bounds);
  if (rates.empty() || bounds.empty()) {
    return rates.empty() && bounds.empty();
  }
  if ((rates[0].Start > now || bounds[0].Start > now) && rates[0].Start != bounds[0].Start) {
    return false;
  }
  auto within = [](const CommissionRateStep* r, const CommissionRateBoundStep* b) {
    return r != nullptr && b != nullptr && r->Rate.Cmp(b->RateMin) >= 0 &&
           r->Rate.Cmp(b->RateMax) <= 0;
  };
  if (!within(&rates[0], &bounds[0])) {
    return false;
  }
  std::vector<EpochTime> epochs;
  for (size_t i = 1; i < rates.size(); ++i) {
    epochs.push_back(rates[i].Start);
  }
  for (size_t i = 1; i < bounds.size(); ++i) {
    epochs.push_back(bounds[i].Start);
  }
  for (EpochTime e : epochs) {
    if (!within(inForce(rates, e), inForce(bounds, e))) {
      return false;
    }
  }
  return true;
}

template <class S>
void splice(std::optional<std::vector<S>>& into, const std::optional<std::vector<S>>& from) {
  const std::vector<S>& add = stepsOf(from);
  if (add.empty()) {
    return;
  }
  std::vector<S> out;
  for (const S& s : stepsOf(into)) {
    if (s.Start >= add[0].Start) {
      break;
    }
    out.push_back(s);
  }
  out.insert(out.end(), add.begin(), add.end());
  into = std::move(out);
}

bool sameSteps(const CommissionSchedule& a, const CommissionSchedule& b) {
  return stepsOf(a.Rates) == stepsOf(b.Rates) && stepsOf(a.Bounds) == stepsOf(b.Bounds);
}

void checkSchedule(const Case& c) {
  const EpochTime now = c.Now;
  {
    CommissionSchedule cs = c.Schedule;
    const Status st = cs.PruneAndValidateForGenesis(c.Rules, now);
    CommissionSchedule p;
    p.Rates = pruned(stepsOf(c.Schedule.Rates), now);
    p.Bounds = pruned(stepsOf(c.Schedule.Bounds), now);
    const bool valid = withinLimits(c.Schedule, c.Rules) && nondegenerate(c.Schedule, c.Rules) &&
                       keepsBounds(p, now);
    Require(st.ok() == valid, "PruneAndValidateForGenesis follows the schedule rules");
    if (st.ok()) {
      std::vector<EpochTime> epochs{now};
      for (const CommissionRateStep& r : stepsOf(c.Schedule.Rates)) {
        epochs.push_back(r.Start);
      }
      for (EpochTime e : epochs) {
        if (e < now) {
          continue;
        }
        const Quantity* before = c.Schedule.CurrentRate(e);
        const Quantity* after = cs.CurrentRate(e);
        const CommissionRateStep* want = inForce(stepsOf(c.Schedule.Rates), e);
        Require((before == nullptr) == (want == nullptr) && (after == nullptr) == (want == nullptr),
                "a rate is in force once the first step has started, before pruning and after");
        Require(want == nullptr || (*before == want->Rate && *after == want->Rate),
                "the rate in force is that of the last step started, before pruning and after");
      }
    }
  }
  {
    CommissionSchedule cs = c.Schedule;
    const Status st = cs.AmendAndPruneAndValidate(c.Amendment, c.Rules, now);
    const std::vector<CommissionRateStep>& ar = stepsOf(c.Amendment.Rates);
    const std::vector<CommissionRateBoundStep>& ab = stepsOf(c.Amendment.Bounds);
    const bool acceptable = withinLimits(c.Amendment, c.Rules) &&
                            nondegenerate(c.Amendment, c.Rules) &&
                            (ar.empty() || ar[0].Start > now) &&
                            (ab.empty() || ab[0].Start > now + c.Rules.RateBoundLead);
    if (!acceptable) {
      Require(!st.ok() && cs == c.Schedule, "a refused amendment changes nothing");
      return;
    }
    CommissionSchedule want;
    want.Rates = pruned(stepsOf(c.Schedule.Rates), now);
    want.Bounds = pruned(stepsOf(c.Schedule.Bounds), now);
    splice(want.Rates, c.Amendment.Rates);
    splice(want.Bounds, c.Amendment.Bounds);
    Require(sameSteps(cs, want), "an accepted amendment is spliced in after pruning");
    // The walk over the bounds takes the steps in order; a schedule out of order is not judged.
    if (!nondegenerate(c.Schedule, c.Rules)) {
      return;
    }
    Require(st.ok() == (withinLimits(want, c.Rules) && keepsBounds(want, now)),
            "an amended schedule is valid exactly when it keeps the limits and the bounds");
  }
}

}  // namespace
}  // namespace vorla::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorla::fuzz::Case c;
  if (!vorla::json::Unmarshal(std::string_view(reinterpret_cast<const char*>(data), size), c)
           .ok()) {
    return 0;
  }
  vorla::fuzz::checkPool(c);
  vorla::fuzz::checkSchedule(c);
  return 0;
}
