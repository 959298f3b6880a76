/*
 * Validates a staking genesis document and stops at the first problem, which it returns as an
 * error Status. Genesis::SanityCheck drives the order: parameters and the two supply figures, then
 * a ledger walk that adds balances into one running total, then the active and debonding
 * delegation maps, then the ledger again. Delegation maps are reduced to a Sum, and checkPool
 * compares that with the escrow pool it should explain. Absent maps read as empty, but a missing
 * account or delegation record is an error. The document itself is left unchanged.
 */
#include <fmt/format.h>

#include <string>
#include <utility>

#include "staking/api/api.h"
#include "staking/api/genesis.h"

namespace vorla::staking {
namespace {

using quantity::Quantity;

// Prefix for the messages put together at run time. The fixed errors below spell out the same text
// in their own literals, so a change of wording has to be made in both places.
constexpr std::string_view kFailed = "staking: sanity check failed: ";

inline constexpr errors::Def errTotalSupply{
    "staking: sanity check failed: total supply is invalid"};
inline constexpr errors::Def errCommonPool{"staking: sanity check failed: common pool is invalid"};
inline constexpr errors::Def errBalance{"staking: sanity check failed: account balance is invalid"};
inline constexpr errors::Def errActiveBalance{
    "staking: sanity check failed: escrow account active balance is invalid"};
inline constexpr errors::Def errDebondingBalance{
    "staking: sanity check failed: escrow account debonding balance is invalid"};
inline constexpr errors::Def errDelegationsSum{
    "staking: sanity check failed: all shares of all delegations for account don't add up to "
    "account's total active shares in escrow"};
inline constexpr errors::Def errDebondingSum{
    "staking: sanity check failed: all shares of all debonding delegations for account don't add "
    "up to account's total debonding shares in escrow"};
// Reported only once the share totals agree, so it means a pool with zero shares and zero
// delegations that still holds tokens.
inline constexpr errors::Def errNoDelegations{
    "staking: sanity check failed: account has no delegations, but non-zero active escrow "
    "balance"};
inline constexpr errors::Def errNoDebonding{
    "staking: sanity check failed: account has no debonding delegations, but non-zero debonding "
    "escrow balance"};
// Same comparison as errDelegationsSum, but raised from the per-account check. In a full genesis
// check that leaves the accounts with no entry in the delegation map.
inline constexpr errors::Def errAccountDelegations{
    "staking: sanity check failed: delegations don't match account's total active shares in "
    "escrow"};
inline constexpr errors::Def errAccountDebonding{
    "staking: sanity check failed: debonding delegations don't match account's total debonding "
    "shares in escrow"};
// A document with these holes cannot be checked: there is no record to read.
inline constexpr errors::Def errNotInLedger{
    "staking: sanity check failed: delegations to an account that is not in the ledger"};
inline constexpr errors::Def errNoAccount{
    "staking: sanity check failed: ledger entry without an account"};
inline constexpr errors::Def errNoDelegationRecord{
    "staking: sanity check failed: delegation without a record"};

// orEmpty reads an absent map or list as an empty one.
template <class Map>
const Map& orEmpty(const std::optional<Map>& m) {
  // Static because a reference to it is returned and has to outlive the call. The other branch
  // refers into `m`, so callers must pass an optional that lives as long as the result is used.
  static const Map kEmpty;
  return m ? *m : kEmpty;
}

// Sum is the shares of a delegation map and how many holdings make them up.
struct Sum {
  // The count tells "no holdings" apart from holdings whose shares add up to zero, which the
  // shares alone cannot do.
  Quantity shares;
  size_t count = 0;
};

// A delegator whose record is absent is refused instead of counted as zero, since there are no
// shares to read. A failing addition ends the sum too, and the caller gets that error.
Result<Sum> sumOf(const Delegations& delegations) {
  Sum s;
  for (const auto& [delegator, d] : delegations) {
    if (!d) {
      return errNoDelegationRecord;
    }
    VORLA_TRY(s.shares.Add(d->Shares));
    ++s.count;
  }
  return s;
}

// Counts single debonding records, not delegators: one delegator with records of 4 and 6 shares
// gives 10 shares and a count of 2, and a delegator with an absent or empty list adds nothing.
Result<Sum> sumOf(const DebondingDelegations& delegations) {
  Sum s;
  for (const auto& [delegator, list] : delegations) {
    for (const DebondingDelegation& d : orEmpty(list)) {
      VORLA_TRY(s.shares.Add(d.Shares));
      ++s.count;
    }
  }
  return s;
}

// checkPool checks one pool against the sum of its holders' shares.
Status checkPool(const SharePool& pool, const Sum& sum, const errors::Def& errSum,
                 const errors::Def& errEmpty) {
  // Shares are compared first, so errSum wins when both conditions fail. A pool with balance 100
  // and 100 shares but no delegations gives errSum; with balance 100 and 0 shares it gets past
  // this test and gives errEmpty.
  if (sum.shares != pool.TotalShares) {
    return errSum;
  }
  if (sum.count == 0 && !pool.Balance.IsZero()) {
    return errEmpty;
  }
  return errors::Ok();
}

// entry is the map of `m` under `id`; absent maps and entries are empty.
template <class Inner>
const Inner& entry(const std::optional<std::map<signature::PublicKey, std::optional<Inner>>>& m,
                   const signature::PublicKey& id) {
  static const Inner kEmpty;
  if (m) {
    // Uses find because the map is const and a lookup must not insert. The result refers into the
    // map, or to the static empty value.
    if (auto it = m->find(id); it != m->end() && it->second) {
      return *it->second;
    }
  }
  return kEmpty;
}

// account is the ledger's account `id`, or null.
const Account* account(const Genesis& g, const signature::PublicKey& id) {
  const Ledger& ledger = orEmpty(g.Ledger);
  auto it = ledger.find(id);
  // A key that is absent and a key without an account both give null. The pointer leads into the
  // ledger of `g`, so it is good only while that entry exists.
  return it == ledger.end() || !it->second ? nullptr : &*it->second;
}

}  // namespace

// Looks at Thresholds alone; the commission schedule rules are not examined here. Its message
// lacks the kFailed prefix that the genesis check puts on its own threshold error.
Status ConsensusParameters::SanityCheck() const {
  for (const auto& [kind, q] : orEmpty(Thresholds)) {
    if (!q.IsValid()) {
      return errors::New(fmt::format("invalid value for threshold: {}", String(kind)));
    }
  }
  return errors::Ok();
}

// Adds the account's three balances to `total`, which the caller carries from one account to the
// next. Validity is tested before the additions so that a bad balance is reported by its own name.
// If the schedule then fails, `total` has already been raised, so it is of no use after an error.
Status SanityCheckAccount(Quantity& total, const ConsensusParameters& parameters, EpochTime now,
                          const signature::PublicKey& id, const Account& acct) {
  if (!acct.General.Balance.IsValid()) {
    return errBalance;
  }
  if (!acct.Escrow.Active.Balance.IsValid()) {
    return errActiveBalance;
  }
  if (!acct.Escrow.Debonding.Balance.IsValid()) {
    return errDebondingBalance;
  }
  VORLA_TRY(total.Add(acct.General.Balance));
  VORLA_TRY(total.Add(acct.Escrow.Active.Balance));
  VORLA_TRY(total.Add(acct.Escrow.Debonding.Balance));

  // Validation prunes the schedule it is given, so it works on a copy and the account keeps its
  // steps.
  CommissionSchedule copy = acct.Escrow.CommissionSchedule;
  if (Status st = copy.PruneAndValidateForGenesis(parameters.CommissionScheduleRules, now);
      !st.ok()) {
    // Detailed() brings the inner error's context and source position into this message, not just
    // its first line.
    return errors::New(fmt::format("{}commission schedule for {} is invalid: {}", kFailed,
                                   id.String(), st.error().Detailed()));
  }
  return errors::Ok();
}

// `account` is the one delegated to, whose escrow pool issued the shares, not the delegator.
Status SanityCheckDelegations(const Account& account, const Delegations& delegations) {
  VORLA_ASSIGN_OR_RETURN(Sum sum, sumOf(delegations));
  return checkPool(account.Escrow.Active, sum, errDelegationsSum, errNoDelegations);
}

Status SanityCheckDebondingDelegations(const Account& account,
                                       const DebondingDelegations& delegations) {
  VORLA_ASSIGN_OR_RETURN(Sum sum, sumOf(delegations));
  return checkPool(account.Escrow.Debonding, sum, errDebondingSum, errNoDebonding);
}

// Active is settled before debonding, so an account wrong in both reports the active error.
Status SanityCheckAccountShares(const Account& acct, const Delegations& delegations,
                                const DebondingDelegations& debondingDelegations) {
  VORLA_ASSIGN_OR_RETURN(Sum active, sumOf(delegations));
  VORLA_TRY(checkPool(acct.Escrow.Active, active, errAccountDelegations, errNoDelegations));
  VORLA_ASSIGN_OR_RETURN(Sum debonding, sumOf(debondingDelegations));
  return checkPool(acct.Escrow.Debonding, debonding, errAccountDebonding, errNoDebonding);
}

Status Genesis::SanityCheck(EpochTime now) const {
  for (const auto& [kind, q] : orEmpty(Parameters.Thresholds)) {
    if (!q.IsValid()) {
      return errors::New(
          fmt::format("{}threshold '{}' has invalid value", kFailed, staking::String(kind)));
    }
  }
  if (!TotalSupply.IsValid()) {
    return errTotalSupply;
  }
  if (!CommonPool.IsValid()) {
    return errCommonPool;
  }

  // Example: an account with 400 general, 100 active and 10 debonding, another with 100, and a
  // common pool of 390 come to 1000, which must equal TotalSupply exactly.
  Quantity total;
  for (const auto& [id, acct] : orEmpty(Ledger)) {
    if (!acct) {
      // The last loop dereferences each account without a test and depends on this refusal.
      return errNoAccount;
    }
    VORLA_TRY(SanityCheckAccount(total, Parameters, now, id, *acct));
  }
  VORLA_TRY(total.Add(CommonPool));
  if (total != TotalSupply) {
    return errors::New(fmt::format(
        "{}balances in accounts plus common pool ({}) does not add up to total supply ({})",
        kFailed, total.String(), TotalSupply.String()));
  }

  for (const auto& [id, delegations] : orEmpty(Delegations)) {
    const Account* acct = account(*this, id);
    // The account is looked up even when its delegation map is empty, so a stray key alone is
    // enough to fail.
    if (acct == nullptr) {
      return errNotInLedger;
    }
    VORLA_TRY(SanityCheckDelegations(*acct, orEmpty(delegations)));
  }
  for (const auto& [id, delegations] : orEmpty(DebondingDelegations)) {
    const Account* acct = account(*this, id);
    if (acct == nullptr) {
      return errNotInLedger;
    }
    VORLA_TRY(SanityCheckDebondingDelegations(*acct, orEmpty(delegations)));
  }

  // Every entry holds an account: step 4 refused the others.
  for (const auto& [id, acct] : orEmpty(Ledger)) {
    // The two loops above visit only accounts named in a delegation map. This pass catches the
    // rest, such as an account with 50 active shares and no entry, for which entry() supplies an
    // empty map.
    VORLA_TRY(
        SanityCheckAccountShares(*acct, entry(Delegations, id), entry(DebondingDelegations, id)));
  }
  return errors::Ok();
}

}  // namespace vorla::staking
