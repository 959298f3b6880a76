/*
 * Tests commission schedules built from plain integers, with rates as numerators over 100000. The
 * helper functions turn those integers into schedules and rules, and reduce a schedule to its
 * start epochs so that a test can say which steps survived. The two validating calls run through
 * tables that compare the whole error text, including the prefix that tells which stage failed.
 * Since those calls change the schedule they run on, each case gets a copy.
 */
#include "staking/api/commission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "staking/api/api.h"
#include "testing/matchers.h"
#include "testing/values.h"

namespace vorla::staking {
namespace {

using errors::ErrorText;
using errors::IsOk;
using quantity::Quantity;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using vorla::testing::Q;

// A rate step as a case writes it, {start, rate}; Schedule converts the number to a Quantity.
struct R {
  EpochTime start;
  int64_t rate;
};
// A bound step written {start, min, max}; min may exceed max, as one of the invalid cases needs.
struct B {
  EpochTime start;
  int64_t min, max;
};

// An empty argument leaves its list absent rather than present and empty, so a case cannot express
// an empty list through this helper.
CommissionSchedule Schedule(std::vector<R> rates, std::vector<B> bounds = {}) {
  CommissionSchedule cs;
  if (!rates.empty()) {
    cs.Rates.emplace();
    for (const R& r : rates) {
      cs.Rates->push_back({r.start, Q(r.rate)});
    }
  }
  if (!bounds.empty()) {
    cs.Bounds.emplace();
    for (const B& b : bounds) {
      cs.Bounds->push_back({b.start, Q(b.min), Q(b.max)});
    }
  }
  return cs;
}

std::vector<EpochTime> rateStarts(const CommissionSchedule& cs) {
  std::vector<EpochTime> out;
  // value_or yields an empty list for an absent one, so the result does not tell the two apart.
  // The temporary it returns lives as long as the loop.
  for (const auto& r : cs.Rates.value_or(std::vector<CommissionRateStep>{})) {
    out.push_back(r.Start);
  }
  return out;
}

std::vector<EpochTime> boundStarts(const CommissionSchedule& cs) {
  std::vector<EpochTime> out;
  for (const auto& b : cs.Bounds.value_or(std::vector<CommissionRateBoundStep>{})) {
    out.push_back(b.Start);
  }
  return out;
}

CommissionScheduleRules Rules(EpochTime interval, int64_t maxRates = 10, int64_t maxBounds = 10,
                              EpochTime lead = 0) {
  // The struct's order is interval, lead, then the two limits, unlike the parameters above, where
  // the lead comes last and can be omitted.
  return {interval, lead, maxRates, maxBounds};
}

TEST(CommissionScheduleTest, PruneAndValidateForGenesis) {
  // Same value as CommissionRateDenominator, so kUnity is the highest rate allowed and kUnity + 1
  // the lowest one refused.
  constexpr int64_t kUnity = 100'000;
  // Step counts, starts and ranges are checked on the schedule as given and fail without a prefix;
  // comparisons of rate with bound come after pruning and carry one. In the pruned case now is 25,
  // so the rate steps at 0 and 10 go, and their 9000 never meets the maximum of 8000.
  struct Case {
    const char* name;
    CommissionSchedule cs;
    CommissionScheduleRules rules;
    // Decides which steps are pruned, and whether the two lists must share a start epoch: at 5,
    // lists starting at 0 and 10 do not match.
    EpochTime now;
    const char* want;  // null: success
  } const kCases[] = {
      {"empty schedule, interval 0", {}, Rules(0, 0, 0), 0, nullptr},
      {"empty schedule, negative limit",
       {},
       Rules(10, -1, 0),
       0,
       "rate schedule 0 steps exceeds maximum -1"},
      {"too many rate steps", Schedule({{0, 1}, {10, 1}, {20, 1}}), Rules(10, 2), 0,
       "rate schedule 3 steps exceeds maximum 2"},
      {"too many bound steps", Schedule({}, {{0, 0, 1}, {10, 0, 1}}), Rules(10, 2, 1), 0,
       "bound schedule 2 steps exceeds maximum 1"},
      {"rate step off the interval", Schedule({{15, 1}}), Rules(10), 0,
       "rate step 0 start epoch 15 not aligned with commission rate change interval 10"},
      {"rate step under interval 0", Schedule({{0, 1}}), Rules(0), 0,
       "rate step 0 start epoch 0 not aligned with commission rate change interval 0"},
      {"bound step under interval 0", Schedule({}, {{0, 0, 1}}), Rules(0), 0,
       "bound step 0 start epoch 0 not aligned with commission rate change interval 0"},
      {"bound step off the interval", Schedule({{0, 1}}, {{0, 0, 1}, {25, 0, 1}}), Rules(10), 0,
       "bound step 1 start epoch 25 not aligned with commission rate change interval 10"},
      {"rate steps out of order", Schedule({{10, 1}, {10, 1}}), Rules(10), 0,
       "rate step 1 start epoch 10 not after previous step start epoch 10"},
      {"rate over unity", Schedule({{0, kUnity + 1}}), Rules(10), 0,
       "rate step 0 rate 100001/100000 over unity"},
      {"rate of unity", Schedule({{0, kUnity}}, {{0, 0, kUnity}}), Rules(10), 0, nullptr},
      {"bound steps out of order", Schedule({{0, 1}, {10, 1}, {20, 1}}, {{20, 0, 1}, {10, 0, 1}}),
       Rules(10), 0, "bound step 1 start epoch 10 not after previous step start epoch 20"},
      {"bound steps out of order, fewer rate steps", Schedule({{0, 1}}, {{20, 0, 1}, {10, 0, 1}}),
       Rules(10), 0, "bound step 1 start epoch 10 not after previous step start epoch 20"},
      {"bound minimum over unity", Schedule({{0, 1}}, {{0, kUnity + 1, kUnity + 1}}), Rules(10), 0,
       "bound step 0 minimum rate 100001/100000 over unity"},
      {"bound maximum over unity", Schedule({{0, 1}}, {{0, 0, kUnity + 1}}), Rules(10), 0,
       "bound step 0 maximum rate 100001/100000 over unity"},
      {"bound maximum below minimum", Schedule({{0, 1}}, {{0, 600, 500}}), Rules(10), 0,
       "bound step 0 maximum rate 500/100000 less than minimum rate 600/100000"},
      {"bounds without rates", Schedule({}, {{0, 0, 1}}), Rules(10), 0,
       "after pruning: rates missing"},
      {"rates without bounds", Schedule({{0, 1}}), Rules(10), 0, "after pruning: bounds missing"},
      {"future starts differ", Schedule({{10, 1}}, {{20, 0, 1}}), Rules(10), 5,
       "after pruning: rate schedule start epoch 10 and bound schedule start epoch 20 don't match"},
      // One schedule in force, the other only later: also a mismatch.
      {"bounds start later than rates", Schedule({{0, 5000}}, {{10, 4000, 8000}}), Rules(10), 5,
       "after pruning: rate schedule start epoch 0 and bound schedule start epoch 10 don't match"},
      {"rates start later than bounds", Schedule({{10, 5000}}, {{0, 4000, 8000}}), Rules(10), 5,
       "after pruning: rate schedule start epoch 10 and bound schedule start epoch 0 don't match"},
      // Both in the future: the check is made at their common start, not now.
      {"future rate below the bound", Schedule({{20, 3000}}, {{20, 4000, 8000}}), Rules(10), 5,
       "after pruning: rate 3000/100000 from rate step 0 less than minimum rate 4000/100000 from "
       "bound step 0 at epoch 20"},
      {"rate at the bound's minimum", Schedule({{0, 4000}}, {{0, 4000, 8000}}), Rules(10), 0,
       nullptr},
      {"a fixed-rate bound", Schedule({{0, 5000}}, {{0, 5000, 5000}}), Rules(10), 0, nullptr},
      {"rate below the bound", Schedule({{0, 3000}}, {{0, 4000, 8000}}), Rules(10), 0,
       "after pruning: rate 3000/100000 from rate step 0 less than minimum rate 4000/100000 from "
       "bound step 0 at epoch 0"},
      {"later rate above the bound", Schedule({{0, 5000}, {20, 9000}}, {{0, 4000, 8000}}),
       Rules(10), 0,
       "after pruning: rate 9000/100000 from rate step 1 greater than maximum rate 8000/100000 "
       "from bound step 0 at epoch 20"},
      {"later bound below the rate", Schedule({{0, 5000}}, {{0, 4000, 8000}, {30, 6000, 8000}}),
       Rules(10), 0,
       "after pruning: rate 5000/100000 from rate step 0 less than minimum rate 6000/100000 from "
       "bound step 1 at epoch 30"},
      // Both change at epoch 10: the new rate is judged against the new bound only.
      {"rate and bound change together",
       Schedule({{0, 5000}, {10, 9000}}, {{0, 4000, 8000}, {10, 8500, 9500}}), Rules(10), 0,
       nullptr},
      // Only the steps in force from now on count.
      {"past steps pruned",
       Schedule({{0, 9000}, {10, 9000}, {20, 5000}, {30, 5000}}, {{0, 4000, 8000}}), Rules(10), 25,
       nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CommissionSchedule cs = c.cs;
    if (c.want == nullptr) {
      EXPECT_THAT(cs.PruneAndValidateForGenesis(c.rules, c.now), IsOk());
    } else {
      EXPECT_THAT(cs.PruneAndValidateForGenesis(c.rules, c.now), ErrorText(c.want));
    }
  }
}

TEST(CommissionScheduleTest, WrappedErrorsShowTheirTrace) {
  CommissionSchedule cs = Schedule({{0, 1}});
  // The rate step passes its own checks and the missing bounds are found after pruning, so this
  // error goes through errors::Wrap.
  Status st = cs.PruneAndValidateForGenesis(Rules(10), 0);
  ASSERT_FALSE(st.ok());
  // The trace puts the cause first and the wrapping context after it. Only the start is compared,
  // so the text after the file name may vary.
  EXPECT_THAT(st.error().Detailed(), StartsWith("bounds missing\nafter pruning\n\tcommission.cc:"));

  // Called directly, the check returns its error unwrapped, and the detailed form adds nothing to
  // the message.
  Status plain = Schedule({{15, 1}}).validateNondegenerate(Rules(10));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Detailed(), plain.error().Message());
}

TEST(CommissionScheduleTest, Prune) {
  CommissionSchedule cs =
      Schedule({{0, 1}, {10, 1}, {20, 1}, {30, 1}}, {{0, 0, 1}, {10, 0, 1}, {30, 0, 1}});
  // At 25 the rate step from 20 and the bound step from 10 are still in force, the latter until
  // 30, so just the steps before them go.
  cs.prune(25);
  EXPECT_THAT(rateStarts(cs), ElementsAre(20, 30));
  EXPECT_THAT(boundStarts(cs), ElementsAre(10, 30));

  CommissionSchedule single = Schedule({{0, 1}}, {{0, 0, 1}});
  // A lone step has no successor to end it, however late the epoch.
  single.prune(1000);
  EXPECT_THAT(rateStarts(single), ElementsAre(0));
  EXPECT_THAT(boundStarts(single), ElementsAre(0));
}

TEST(CommissionScheduleTest, Amend) {
  CommissionSchedule cs = Schedule({{0, 1}, {10, 1}, {20, 1}}, {{0, 0, 1}});
  // The amendment starts at 10, so the old steps at 10 and 20 both go, though it has no step at 20
  // itself. Its absent bounds leave the existing ones alone.
  cs.amend(Schedule({{10, 7}, {40, 8}}));
  EXPECT_THAT(rateStarts(cs), ElementsAre(0, 10, 40));
  // The start epoch is the same before and after, so only the rate shows that the step was
  // replaced.
  EXPECT_EQ((*cs.Rates)[1].Rate, Q(7));
  EXPECT_THAT(boundStarts(cs), ElementsAre(0));

  CommissionSchedule empty;
  empty.amend(Schedule({}, {{30, 0, 1}}));
  EXPECT_FALSE(empty.Rates.has_value());
  EXPECT_THAT(boundStarts(empty), ElementsAre(30));
}

TEST(CommissionScheduleTest, CurrentRate) {
  const CommissionSchedule cs = Schedule({{0, 1}, {10, 2}, {20, 3}});
  // Addresses are compared, which shows that the result points into the schedule. At 15 the step
  // from 10 is in force; at 20 the next one already is.
  EXPECT_EQ(cs.CurrentRate(15), &(*cs.Rates)[1].Rate);
  EXPECT_EQ(cs.CurrentRate(20), &(*cs.Rates)[2].Rate);
  EXPECT_EQ(Schedule({{10, 1}}).CurrentRate(5), nullptr);
  EXPECT_EQ(CommissionSchedule().CurrentRate(5), nullptr);
}

TEST(CommissionScheduleTest, AmendAndPruneAndValidate) {
  // Every case runs at 10 or later, when pruning drops the step at 0. Afterwards the starts 0, 10
  // therefore mean an untouched schedule, and a list that begins with 10 one that was pruned.
  const CommissionSchedule base = Schedule({{0, 5000}, {10, 5000}}, {{0, 4000, 8000}});
  struct Case {
    const char* name;
    CommissionSchedule amendment;
    // The two lead cases use an interval of 1 so that 15 and 16 are both aligned and the lead of 5
    // alone decides.
    CommissionScheduleRules rules;
    EpochTime now;
    const char* want;                  // null: success
    std::vector<EpochTime> wantRates;  // the schedule afterwards
  } const kCases[] = {
      {"rate change at now",
       Schedule({{10, 6000}}),
       Rules(10),
       10,
       "amendment: rate schedule with start epoch 10 must not alter rate on or before 10",
       {0, 10}},
      {"bound change within the lead",
       Schedule({}, {{15, 0, 9000}}),
       Rules(1, 10, 10, 5),
       10,
       "amendment: bound schedule with start epoch 15 must not alter bound on or before 15",
       {0, 10}},
      {"bound change after the lead",
       Schedule({}, {{16, 0, 9000}}),
       Rules(1, 10, 10, 5),
       10,
       nullptr,
       {10}},
      {"amendment too long",
       Schedule({{20, 1}, {30, 1}}),
       Rules(10, 1),
       10,
       "amendment: rate schedule 2 steps exceeds maximum 1",
       {0, 10}},
      {"amendment misaligned",
       Schedule({{25, 6000}}),
       Rules(10),
       10,
       "amendment: rate step 0 start epoch 25 not aligned with commission rate change interval 10",
       {0, 10}},
      // The amended schedule is kept even though it fails.
      {"amended rate out of bounds",
       Schedule({{20, 9000}}),
       Rules(10),
       10,
       "after pruning and amending: rate 9000/100000 from rate step 1 greater than maximum rate "
       "8000/100000 from bound step 0 at epoch 20",
       {10, 20}},
      {"amended schedule too long",
       Schedule({{20, 6000}}),
       Rules(10, 1),
       10,
       "after pruning and amending: rate schedule 2 steps exceeds maximum 1",
       {10, 20}},
      {"accepted", Schedule({{20, 6000}, {30, 7000}}), Rules(10), 15, nullptr, {10, 20, 30}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CommissionSchedule cs = base;
    if (c.want == nullptr) {
      EXPECT_THAT(cs.AmendAndPruneAndValidate(c.amendment, c.rules, c.now), IsOk());
    } else {
      EXPECT_THAT(cs.AmendAndPruneAndValidate(c.amendment, c.rules, c.now), ErrorText(c.want));
    }
    // Checked after failures too: a refused amendment leaves the schedule as it was, while a
    // failure after splicing keeps the new steps.
    EXPECT_EQ(rateStarts(cs), c.wantRates);
  }
}

}  // namespace
}  // namespace vorla::staking
