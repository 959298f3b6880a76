// Commission schedules: the rates an escrow account charges over time, the bounds those
// rates must keep, and the limits the consensus parameters put on both.
#ifndef VORLA_STAKING_API_COMMISSION_H_
#define VORLA_STAKING_API_COMMISSION_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/quantity/quantity.h"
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

// CommissionSchedule is an escrow account's commission rates and their bounds. Absent lists
// are distinct from empty ones.
struct CommissionSchedule {
  std::optional<std::vector<CommissionRateStep>> Rates;
  std::optional<std::vector<CommissionRateBoundStep>> Bounds;
  bool operator==(const CommissionSchedule&) const = default;
};
constexpr auto FieldsOf(const CommissionSchedule*) {
  using R = CommissionSchedule;
  return fields::Table(fields::F("rates", &R::Rates), fields::F("bounds", &R::Bounds));
}

}  // namespace vorla::staking

#endif  // VORLA_STAKING_API_COMMISSION_H_
