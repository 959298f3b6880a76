// Genesis: the staking part of a network's genesis document.
#ifndef VORLA_STAKING_API_GENESIS_H_
#define VORLA_STAKING_API_GENESIS_H_

#include <map>
#include <optional>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/public_key.h"
#include "common/quantity/quantity.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "staking/api/api.h"

namespace vorla::staking {

// Ledger is the accounts by owner key; an entry may hold no account.
using Ledger = std::map<signature::PublicKey, std::optional<Account>>;
// Delegations is the delegations to one escrow account, by delegator.
using Delegations = std::map<signature::PublicKey, std::optional<Delegation>>;
// DebondingDelegations is the pending debondings from one escrow account, by delegator.
using DebondingDelegations =
    std::map<signature::PublicKey, std::optional<std::vector<DebondingDelegation>>>;

// Genesis is the staking genesis document. Delegations and DebondingDelegations are keyed by
// the escrow account first.
struct Genesis {
  ConsensusParameters Parameters;
  quantity::Quantity TotalSupply;
  quantity::Quantity CommonPool;
  std::optional<staking::Ledger> Ledger;
  std::optional<std::map<signature::PublicKey, std::optional<staking::Delegations>>> Delegations;
  std::optional<std::map<signature::PublicKey, std::optional<staking::DebondingDelegations>>>
      DebondingDelegations;

  // SanityCheck reports the first inconsistency of the document, as of epoch `now`: a
  // negative amount, balances and common pool that do not add up to the total supply, an
  // invalid commission schedule, delegated shares that do not add up to an escrow pool's, or
  // an entry it cannot read (a ledger entry or delegation without its record, delegations to
  // an account not in the ledger). Maps are visited in key order. It changes nothing.
  Status SanityCheck(EpochTime now) const;

  bool operator==(const Genesis&) const = default;
};
constexpr auto FieldsOf(const Genesis*) {
  using R = Genesis;
  using fields::F;
  return fields::Table(F("params", &R::Parameters), F("total_supply", &R::TotalSupply),
                       F("common_pool", &R::CommonPool),
                       F("ledger", &R::Ledger, fields::kOmitEmpty),
                       F("delegations", &R::Delegations, fields::kOmitEmpty),
                       F("debonding_delegations", &R::DebondingDelegations, fields::kOmitEmpty));
}

// SanityCheckAccount checks the account `id` and adds its three balances to `total`. Its
// commission schedule is checked under the parameters' rules on a pruned copy.
Status SanityCheckAccount(quantity::Quantity& total, const ConsensusParameters& parameters,
                          EpochTime now, const signature::PublicKey& id, const Account& acct);

// SanityCheckDelegations checks that `delegations` to `account` hold all shares of its active
// pool, and that a pool with a balance has delegations.
Status SanityCheckDelegations(const Account& account, const Delegations& delegations);

// SanityCheckDebondingDelegations checks the same of the debonding pool.
Status SanityCheckDebondingDelegations(const Account& account,
                                       const DebondingDelegations& delegations);

// SanityCheckAccountShares checks both pools of `acct` against its delegations and debonding
// delegations (either may be empty).
Status SanityCheckAccountShares(const Account& acct, const Delegations& delegations,
                                const DebondingDelegations& debondingDelegations);

}  // namespace vorla::staking

VORLA_JSON_EXTERN(vorla::staking::Genesis);
VORLA_CBOR_EXTERN(vorla::staking::Genesis);
VORLA_JSON_EXTERN(vorla::staking::ConsensusParameters);

#endif  // VORLA_STAKING_API_GENESIS_H_
