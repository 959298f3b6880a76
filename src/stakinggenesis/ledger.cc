#include "stakinggenesis/ledger.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/quantity/quantity.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"
#include "platform/parallel/parallel.h"
#include "stakinggenesis/logger.h"

namespace vorla::stakinggenesis {

using quantity::Quantity;
using signature::PublicKey;

GenesisBuilder::GenesisBuilder(GenesisOptions options) : options_(std::move(options)) {
  options_.ConsensusParametersPath = internal::resolveConsensusParametersPath(options_);
  genesis_.Ledger.emplace();
  genesis_.Delegations.emplace();
  // With a negative amount no entity is funded: Finish refuses the amount before anything else.
  Result<Quantity> precision = toQuantity(options_.PrecisionConstant);
  if (!precision.ok()) {
    return;
  }
  precisionConstant_ = std::move(*precision);
  Result<staking::Account> acct =
      newAccount(options_.DefaultFundingAmount, options_.DefaultSelfEscrowAmount);
  Result<Quantity> shares = toStakingQuantity(options_.DefaultSelfEscrowAmount);
  if (acct.ok() && shares.ok()) {
    entityAccount_ = std::move(*acct);
    selfDelegation_.Shares = std::move(*shares);
  }
}

// Every entity gets the same amounts, so the account and the delegation are made once and
// copied, the order in which entities come does not matter, and what they hold together is
// what one holds times their number.
//
// The entities' keys are only kept as they come: Finish puts them in the ledger's maps, in key
// order. One by one, a million keys would cost a cache miss at every step down two trees of a
// million nodes, and hold up the thread that decides the packages.
void GenesisBuilder::Add(const PublicKey& id) {
  anyEntity_ = true;
  if (entityAccount_.has_value()) {
    ids_.push_back(id);
  }
}

// fundEntities gives every key added an account and a self-delegation; a key added more than
// once has one of each. Sorted, the keys go in at the end of each map, which finds its place
// without a search, and the nodes are made in the order they are later walked.
void GenesisBuilder::fundEntities(unsigned threads) {
  parallel::Sort(ids_.begin(), ids_.end(), std::less<>(), threads);
  ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  // The two maps are filled at once.
  parallel::ForEach(2, threads, [&](size_t m) {
    for (const PublicKey& id : ids_) {
      if (m == 0) {
        genesis_.Delegations->emplace_hint(genesis_.Delegations->end(), id,
                                           staking::Delegations{{id, selfDelegation_}});
      } else {
        genesis_.Ledger->emplace_hint(genesis_.Ledger->end(), id, *entityAccount_);
      }
    }
  });
  ids_ = std::vector<PublicKey>();
}

Result<staking::Genesis> GenesisBuilder::Finish(unsigned threads) {
  VORLA_TRY(checkAmounts());
  VORLA_ASSIGN_OR_RETURN(genesis_.TotalSupply, toStakingQuantity(options_.TotalSupply));
  VORLA_TRY(loadConsensusParameters());
  fundEntities(threads);
  // Until the faucet's, every account in the ledger is an entity's.
  if (const size_t funded = genesis_.Ledger->size(); funded > 0) {
    VORLA_ASSIGN_OR_RETURN(allocated_, holdings(*entityAccount_));
    VORLA_ASSIGN_OR_RETURN(const Quantity count, toQuantity(static_cast<int64_t>(funded)));
    VORLA_TRY(allocated_.Mul(count));
  }
  VORLA_TRY(setupFaucet());
  VORLA_TRY(calculateCommonPool());
  return std::move(genesis_);
}

// checkAmounts refuses, before anything is read, the negative amounts that the build would
// convert: a quantity cannot hold them.
Status GenesisBuilder::checkAmounts() {
  const std::pair<int64_t, Amount> used[] = {
      {options_.TotalSupply, Amount::kTotalSupply},
      {options_.PrecisionConstant, Amount::kPrecisionConstant},
      {options_.FaucetBase64Address.empty() ? 0 : options_.FaucetAmount, Amount::kFaucetAmount},
      {anyEntity_ ? options_.DefaultFundingAmount : 0, Amount::kDefaultFunding},
      {anyEntity_ ? options_.DefaultSelfEscrowAmount : 0, Amount::kDefaultSelfEscrow},
  };
  for (const auto& [value, amount] : used) {
    if (value < 0) {
      negativeAmount_ = amount;
      return quantity::ErrInvalidQuantity;
    }
  }
  return errors::Ok();
}

Status GenesisBuilder::loadConsensusParameters() {
  if (options_.ConsensusParametersLoader) {
    genesis_.Parameters = options_.ConsensusParametersLoader();
    return errors::Ok();
  }
  VORLA_ASSIGN_OR_RETURN(const std::string raw,
                         fs::ReadFile(options_.ConsensusParametersPath, json::kMaxInputBytes));
  staking::ConsensusParameters params;
  VORLA_TRY(json::Unmarshal(raw, params, &unknownParameters_));
  genesis_.Parameters = std::move(params);
  return errors::Ok();
}

Status GenesisBuilder::setupFaucet() {
  if (options_.FaucetBase64Address.empty()) {
    return errors::Ok();
  }
  PublicKey faucet;
  if (Status st = faucet.UnmarshalText(options_.FaucetBase64Address); !st.ok()) {
    internal::logger().Error("error loading faucet public key", "err", st.error());
    return st;
  }
  VORLA_ASSIGN_OR_RETURN(staking::Account acct, newAccount(options_.FaucetAmount, 0));
  // An entity with the faucet's key keeps its own account.
  const auto [at, added] = genesis_.Ledger->try_emplace(faucet, std::move(acct));
  if (added) {
    VORLA_ASSIGN_OR_RETURN(const Quantity held, holdings(*at->second));
    VORLA_TRY(allocated_.Add(held));
  }
  return errors::Ok();
}

Result<staking::Account> GenesisBuilder::newAccount(int64_t tokenBalance,
                                                    int64_t tokensInEscrow) const {
  staking::Account acct;
  VORLA_ASSIGN_OR_RETURN(acct.General.Balance, toStakingQuantity(tokenBalance));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Active.Balance, toStakingQuantity(tokensInEscrow));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Active.TotalShares, toStakingQuantity(tokensInEscrow));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Debonding.Balance, toStakingQuantity(0));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Debonding.TotalShares, toStakingQuantity(0));
  return acct;
}

Status GenesisBuilder::calculateCommonPool() {
  Quantity pool = genesis_.TotalSupply.Clone();
  if (Status st = pool.Sub(allocated_); !st.ok()) {
    if (errors::Is(st.error(), quantity::ErrInsufficientBalance)) {
      insufficientBy_ = Shortfall{allocated_.Clone(), genesis_.TotalSupply.Clone()};
    }
    return st;
  }
  genesis_.CommonPool = std::move(pool);
  return errors::Ok();
}

Result<Quantity> GenesisBuilder::holdings(const staking::Account& a) {
  Quantity sum;
  VORLA_TRY(sum.Add(a.General.Balance));
  VORLA_TRY(sum.Add(a.Escrow.Active.Balance));
  VORLA_TRY(sum.Add(a.Escrow.Debonding.Balance));
  return sum;
}

Result<Quantity> GenesisBuilder::toQuantity(int64_t v) {
  Quantity q;
  VORLA_TRY(q.FromInt64(v));
  return q;
}

Result<Quantity> GenesisBuilder::toStakingQuantity(int64_t v) const {
  VORLA_ASSIGN_OR_RETURN(Quantity q, toQuantity(v));
  VORLA_TRY(q.Mul(precisionConstant_));
  return q;
}

Result<staking::Genesis> Create(const GenesisOptions& options) {
  GenesisBuilder builder(options);
  if (options.Entities != nullptr) {
    for (const auto& [name, ent] : options.Entities->All()) {
      builder.Add(ent.ID);
    }
  }
  return builder.Finish();
}

namespace internal {

std::string resolveConsensusParametersPath(const GenesisOptions& options) {
  if (!options.ConsensusParametersPath.empty()) {
    return options.ConsensusParametersPath;
  }
  return fs::Join({options.EntitiesDirectoryPath, kConsensusParamsFile});
}

}  // namespace internal
}  // namespace vorla::stakinggenesis
