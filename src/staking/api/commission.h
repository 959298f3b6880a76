// Commission schedules: the rates an escrow account charges over time, the bounds those
// rates must keep, and the limits the consensus parameters put on both.
#ifndef VORLA_STAKING_API_COMMISSION_H_
#define VORLA_STAKING_API_COMMISSION_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/quantity/quantity.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::staking {

// EpochTime is an epoch number.
using EpochTime = uint64_t;

// CommissionScheduleRules limits commission schedules.
struct CommissionScheduleRules {
  EpochTime RateChangeInterval = 0;
  EpochTime RateBoundLead = 0;
  int64_t MaxRateSteps = 0;
  int64_t MaxBoundSteps = 0;
  bool operator==(const CommissionScheduleRules&) const = default;
};
constexpr auto FieldsOf(const CommissionScheduleRules*) {
  using R = CommissionScheduleRules;
  return fields::Table(
      fields::F("rate_change_interval", &R::RateChangeInterval, fields::kOmitEmpty),
      fields::F("rate_bound_lead", &R::RateBoundLead, fields::kOmitEmpty),
      fields::F("max_rate_steps", &R::MaxRateSteps, fields::kOmitEmpty),
      fields::F("max_bound_steps", &R::MaxBoundSteps, fields::kOmitEmpty));
}

// CommissionRateStep is the rate in force from epoch Start on.
struct CommissionRateStep {
  EpochTime Start = 0;
  quantity::Quantity Rate;
  bool operator==(const CommissionRateStep&) const = default;
};
constexpr auto FieldsOf(const CommissionRateStep*) {
  using R = CommissionRateStep;
  return fields::Table(fields::F("start", &R::Start), fields::F("rate", &R::Rate));
}

// CommissionRateBoundStep is the range rates must keep from epoch Start on.
struct CommissionRateBoundStep {
  EpochTime Start = 0;
  quantity::Quantity RateMin;
  quantity::Quantity RateMax;
  bool operator==(const CommissionRateBoundStep&) const = default;
};
constexpr auto FieldsOf(const CommissionRateBoundStep*) {
  using R = CommissionRateBoundStep;
  return fields::Table(fields::F("start", &R::Start), fields::F("rate_min", &R::RateMin),
                       fields::F("rate_max", &R::RateMax));
}

// CommissionSchedule is an escrow account's commission rates and their bounds, each list in
// force step by step from its steps' start epochs. Absent lists are distinct from empty ones.
// Rates are fractions of CommissionRateDenominator. The checks return their first failure as
// an error whose message names the step and the values that fail.
struct CommissionSchedule {
  std::optional<std::vector<CommissionRateStep>> Rates;
  std::optional<std::vector<CommissionRateBoundStep>> Bounds;

  // PruneAndValidateForGenesis checks the step counts and every step, prunes the schedule to
  // `now` and checks that the rate keeps within the bounds from then on (that error wrapped
  // as "after pruning").
  Status PruneAndValidateForGenesis(const CommissionScheduleRules& rules, EpochTime now);
  // AmendAndPruneAndValidate checks `amendment` (errors wrapped as "amendment", the schedule
  // unchanged), prunes the schedule to `now`, splices the amendment in and checks the result
  // (errors wrapped as "after pruning and amending", the schedule left amended).
  Status AmendAndPruneAndValidate(const CommissionSchedule& amendment,
                                  const CommissionScheduleRules& rules, EpochTime now);
  // CurrentRate is the rate in force at `now`, or null before the first step.
  const quantity::Quantity* CurrentRate(EpochTime now) const;

  // The steps of the checks above.
  Status validateComplexity(const CommissionScheduleRules& rules) const;
  // validateNondegenerate checks each step's alignment to the rate change interval (an
  // interval of 0 aligns no step), order and range.
  Status validateNondegenerate(const CommissionScheduleRules& rules) const;
  Status validateAmendmentAcceptable(const CommissionScheduleRules& rules, EpochTime now) const;
  // prune drops the steps that ended by `now`, keeping at least one of each list.
  void prune(EpochTime now);
  // amend replaces each list from the start of the amendment's first step on by the
  // amendment's steps; a list without steps in the amendment stays as it is.
  void amend(const CommissionSchedule& amendment);
  Status validateWithinBound(EpochTime now) const;

  bool operator==(const CommissionSchedule&) const = default;
};
constexpr auto FieldsOf(const CommissionSchedule*) {
  using R = CommissionSchedule;
  return fields::Table(fields::F("rates", &R::Rates), fields::F("bounds", &R::Bounds));
}

}  // namespace vorla::staking

#endif  // VORLA_STAKING_API_COMMISSION_H_
