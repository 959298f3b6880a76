/*
 * Tests the genesis check by breaking a known good document in one place at a time. Consistent
 * builds that document, and the table in the first test edits a fresh copy for each case and
 * compares the exact error text, which also fixes the order of the steps. The later tests cover
 * the detail of wrapped schedule errors, pruning on a copy, and the narrower check on the
 * parameters alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "staking/api/api.h"
#include "staking/api/genesis.h"
#include "testing/matchers.h"
#include "testing/values.h"

namespace vorla::staking {
namespace {

using errors::ErrorText;
using errors::IsOk;
using signature::PublicKey;
using ::testing::MatchesRegex;
using vorla::testing::Key;
using vorla::testing::Q;

// Ledger order follows the keys, and kA comes before kB, which the test for the first failing
// account relies on. Consistent never uses kStranger.
const PublicKey kA = Key(1), kB = Key(2), kStranger = Key(9);

std::string hexOf(const PublicKey& k) { return k.String(); }

// Only for keys already in a present ledger: operator[] would insert an empty entry for an unknown
// key, and dereferencing that is undefined.
Account& acct(Genesis& g, const PublicKey& k) { return *(*g.Ledger)[k]; }

// Consistent is a document that passes: A holds 400 tokens, 100 in active escrow delegated by
// A and B, and 10 being debonded for B; B holds 100; the common pool holds 390 of 1000.
Genesis Consistent() {
  // The figures have to agree in several ways at once: 400 + 100 + 10 + 100 + 390 = 1000 for the
  // supply, 60 + 40 = 100 active shares, and 4 + 6 = 10 debonding shares. Changing one means
  // changing its partners, or the cases below fail at an earlier step than they name.
  Genesis g;
  g.Parameters.CommissionScheduleRules = {10, 0, 4, 4};
  g.TotalSupply = Q(1000);
  g.CommonPool = Q(390);
  Account a;
  a.General.Balance = Q(400);
  a.Escrow.Active = {Q(100), Q(100)};
  a.Escrow.Debonding = {Q(10), Q(10)};
  Account b;
  b.General.Balance = Q(100);
  // The optional maps start out absent, so each must be created before it is dereferenced.
  g.Ledger.emplace();
  (*g.Ledger)[kA] = a;
  (*g.Ledger)[kB] = b;
  g.Delegations.emplace();
  (*g.Delegations)[kA].emplace();
  (*(*g.Delegations)[kA])[kA] = Delegation{Q(60)};
  (*(*g.Delegations)[kA])[kB] = Delegation{Q(40)};
  g.DebondingDelegations.emplace();
  (*g.DebondingDelegations)[kA].emplace()[kB].emplace() = {{Q(4), 5}, {Q(6), 7}};
  return g;
}

// One above the denominator of 100000, the smallest rate over unity. The schedule has no bounds
// either, yet the expected errors name the rate, so the rate is checked first.
CommissionSchedule OverUnity() {
  CommissionSchedule cs;
  cs.Rates.emplace().push_back({0, Q(100'001)});
  return cs;
}

// Case names give the step that should refuse the document. An edit must therefore satisfy all
// earlier steps, which is why some cases change a second value as well.
TEST(GenesisSanityCheckTest, Steps) {
  const std::string failed = "staking: sanity check failed: ";
  struct Case {
    const char* name;
    std::function<void(Genesis&)> edit;
    std::string want;  // empty: success
  } const kCases[] = {
      {"consistent", [](Genesis&) {}, ""},
      {"empty", [](Genesis& g) { g = Genesis{}; }, ""},
      {"step 4: commission schedule",
       [](Genesis& g) { acct(g, kA).Escrow.CommissionSchedule = OverUnity(); },
       failed + "commission schedule for " + hexOf(kA) +
           " is invalid: rate step 0 rate 100001/100000 over unity"},
      {"step 4: negative step limit",
       [](Genesis& g) { g.Parameters.CommissionScheduleRules.MaxRateSteps = -1; },
       failed + "commission schedule for " + hexOf(kA) +
           " is invalid: rate schedule 0 steps exceeds maximum -1"},
      {"step 4: first failing account in key order",
       [](Genesis& g) {
         // B is broken before A, so the expected error for A shows that key order decides, not the
         // order of edits.
         acct(g, kB).Escrow.CommissionSchedule = OverUnity();
         acct(g, kA).Escrow.CommissionSchedule = OverUnity();
       },
       failed + "commission schedule for " + hexOf(kA) +
           " is invalid: rate step 0 rate 100001/100000 over unity"},
      {"step 4: ledger entry without an account",
       [](Genesis& g) { (*g.Ledger)[Key(0)] = std::nullopt; },
       failed + "ledger entry without an account"},
      {"step 5: total", [](Genesis& g) { g.CommonPool = Q(290); },
       failed +
           "balances in accounts plus common pool (900) does not add up to total supply (1000)"},
      {"step 6: shares", [](Genesis& g) { (*(*g.Delegations)[kA])[kB] = Delegation{Q(30)}; },
       failed + "all shares of all delegations for account don't add up to account's total "
                "active shares in escrow"},
      {"step 6: no delegations",
       [](Genesis& g) {
         // With the shares at zero the comparison 0 == 0 passes, and the balance of 100 without
         // delegations is what fails. Left at 100, the shares would give the sum error instead.
         acct(g, kA).Escrow.Active.TotalShares = Q(0);
         (*g.Delegations)[kA]->clear();
       },
       failed + "account has no delegations, but non-zero active escrow balance"},
      {"step 6: delegation without a record",
       [](Genesis& g) { (*(*g.Delegations)[kA])[kB] = std::nullopt; },
       failed + "delegation without a record"},
      {"step 6: escrow not in the ledger",
       [](Genesis& g) { (*g.Delegations)[kStranger].emplace(); },
       failed + "delegations to an account that is not in the ledger"},
      {"step 7: shares",
       [](Genesis& g) { (*(*g.DebondingDelegations)[kA])[kB]->back().Shares = Q(5); },
       failed + "all shares of all debonding delegations for account don't add up to account's "
                "total debonding shares in escrow"},
      {"step 7: no debonding delegations",
       [](Genesis& g) {
         // Same approach for debonding. The delegator's key stays in the map with an empty list,
         // which has to count as no delegation.
         acct(g, kA).Escrow.Debonding.TotalShares = Q(0);
         (*(*g.DebondingDelegations)[kA])[kB]->clear();
       },
       failed + "account has no debonding delegations, but non-zero debonding escrow balance"},
      {"step 7: escrow not in the ledger",
       [](Genesis& g) { (*g.DebondingDelegations)[kStranger].emplace(); },
       failed + "delegations to an account that is not in the ledger"},
      {"step 8: active shares without delegations",
       [](Genesis& g) { acct(g, kB).Escrow.Active.TotalShares = Q(50); },
       failed + "delegations don't match account's total active shares in escrow"},
      {"step 8: active balance without delegations",
       [](Genesis& g) {
         acct(g, kB).Escrow.Active.Balance = Q(50);
         // Takes the 50 added to B back out of the common pool, 390 - 50 = 340, so the total stays
         // 1000 and step 5 passes.
         g.CommonPool = Q(340);
       },
       failed + "account has no delegations, but non-zero active escrow balance"},
      {"step 8: debonding shares without delegations",
       [](Genesis& g) { acct(g, kB).Escrow.Debonding.TotalShares = Q(5); },
       failed + "debonding delegations don't match account's total debonding shares in escrow"},
      {"step 8: debonding balance without delegations",
       [](Genesis& g) {
         acct(g, kB).Escrow.Debonding.Balance = Q(5);
         // 390 - 5 = 385 keeps the total at 1000.
         g.CommonPool = Q(385);
       },
       failed + "account has no debonding delegations, but non-zero debonding escrow balance"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Genesis g = Consistent();
    c.edit(g);
    // Copied after the edit, so the comparison at the end shows that failing checks leave the
    // document alone as well.
    const Genesis before = g;
    if (c.want.empty()) {
      EXPECT_THAT(g.SanityCheck(0), IsOk());
    } else {
      EXPECT_THAT(g.SanityCheck(0), ErrorText(c.want));
    }
    EXPECT_TRUE(g == before);
  }
}

// A rate of 5000 is valid by itself, but the schedule has no bounds. The pattern leaves the source
// line number open, so edits in commission.cc do not break the test.
TEST(GenesisSanityCheckTest, WrappedScheduleErrorInDetail) {
  Genesis g = Consistent();
  acct(g, kA).Escrow.CommissionSchedule.Rates.emplace().push_back({0, Q(5000)});
  Status st = g.SanityCheck(0);
  // Stops the test here if the check passed, since there would be no error to read.
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().Message(),
              MatchesRegex("staking: sanity check failed: commission schedule for " + hexOf(kA) +
                           " is invalid: bounds missing\nafter pruning\n\tcommission.cc:[0-9]+"));
}

TEST(GenesisSanityCheckTest, SchedulesArePrunedOnACopy) {
  Genesis g = Consistent();
  CommissionSchedule& cs = acct(g, kA).Escrow.CommissionSchedule;
  // The steps before epoch 25 break the bound, but by then they are over.
  cs.Rates.emplace() = {{0, Q(9000)}, {10, Q(9000)}, {20, Q(5000)}, {30, Q(5000)}};
  // One bound from epoch 0 allows 4000 to 8000, so the 9000 steps are too high and the 5000 steps
  // fit.
  cs.Bounds.emplace() = {{0, Q(4000), Q(8000)}};
  const Genesis before = g;
  // At epoch 25 the step from epoch 20 is in force, with a rate of 5000.
  EXPECT_THAT(g.SanityCheck(25), IsOk());
  EXPECT_TRUE(g == before);
  // The same document now fails on step 0. Had the first call pruned it in place, that step would
  // be gone and this check could not name it.
  Status st = g.SanityCheck(0);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().Message(),
              ::testing::StartsWith(
                  "staking: sanity check failed: commission schedule for " + hexOf(kA) +
                  " is invalid: rate 9000/100000 from rate step 0 greater than maximum rate "
                  "8000/100000 from bound step 0 at epoch 0\nafter pruning\n"));
}

// The limit of -1 makes the genesis check fail in the table above, but passes here. The zero
// threshold shows that zero is a valid value.
TEST(ConsensusParametersTest, SanityCheckExaminesOnlyThresholds) {
  ConsensusParameters p;
  p.Thresholds.emplace()[ThresholdKindEntity] = Q(0);
  p.CommissionScheduleRules.MaxRateSteps = -1;
  EXPECT_THAT(p.SanityCheck(), IsOk());
}

}  // namespace
}  // namespace vorla::staking
