#include "stakinggenesis/ledger.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/quantity/quantity.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"
#include "stakinggenesis/logger.h"

namespace vorla::stakinggenesis {
namespace {

using quantity::Quantity;
using signature::PublicKey;

// genesisCreator is the state of one build.
class genesisCreator {
 public:
  explicit genesisCreator(GenesisOptions options) : options_(std::move(options)) {}

  Result<staking::Genesis> create();

 private:
  Status checkAmounts() const;
  Status loadConsensusParameters();
  Status setupFaucet();
  Status setupEntities();
  Result<staking::Account> newAccount(int64_t tokenBalance, int64_t tokensInEscrow) const;
  void setDelegation(const PublicKey& delegator, const PublicKey& escrowAccount,
                     const staking::Delegation& d);
  Status calculateCommonPool();

  static Result<Quantity> toQuantity(int64_t v);
  Result<Quantity> toStakingQuantity(int64_t v) const;

  const EntityMap& entities() const {
    static const EntityMap kNone;
    return options_.Entities != nullptr ? options_.Entities->All() : kNone;
  }

  staking::Genesis genesis_;
  GenesisOptions options_;
  Quantity precisionConstant_;
};

Result<staking::Genesis> genesisCreator::create() {
  VORLA_TRY(checkAmounts());
  genesis_.Ledger.emplace();
  genesis_.Delegations.emplace();
  VORLA_ASSIGN_OR_RETURN(precisionConstant_, toQuantity(options_.PrecisionConstant));
  VORLA_ASSIGN_OR_RETURN(genesis_.TotalSupply, toStakingQuantity(options_.TotalSupply));
  VORLA_TRY(loadConsensusParameters());
  VORLA_TRY(setupFaucet());
  VORLA_TRY(setupEntities());
  VORLA_TRY(calculateCommonPool());
  return std::move(genesis_);
}

// checkAmounts refuses, before anything is read, the negative amounts that the build would
// convert: a quantity cannot hold them.
Status genesisCreator::checkAmounts() const {
  bool ok = options_.TotalSupply >= 0 && options_.PrecisionConstant >= 0;
  if (!options_.FaucetBase64Address.empty()) {
    ok = ok && options_.FaucetAmount >= 0;
  }
  if (!entities().empty()) {
    ok = ok && options_.DefaultFundingAmount >= 0 && options_.DefaultSelfEscrowAmount >= 0;
  }
  if (!ok) {
    return quantity::ErrInvalidQuantity;
  }
  return errors::Ok();
}

Status genesisCreator::loadConsensusParameters() {
  if (options_.ConsensusParametersLoader) {
    genesis_.Parameters = options_.ConsensusParametersLoader();
    return errors::Ok();
  }
  VORLA_ASSIGN_OR_RETURN(const std::string raw, fs::ReadFile(options_.ConsensusParametersPath));
  staking::ConsensusParameters params;
  VORLA_TRY(json::Unmarshal(raw, params));
  genesis_.Parameters = std::move(params);
  return errors::Ok();
}

Status genesisCreator::setupFaucet() {
  if (options_.FaucetBase64Address.empty()) {
    return errors::Ok();
  }
  PublicKey faucet;
  if (Status st = faucet.UnmarshalText(options_.FaucetBase64Address); !st.ok()) {
    internal::logger().Error("error loading faucet public key", "err", st.error());
    return st;
  }
  VORLA_ASSIGN_OR_RETURN(staking::Account acct, newAccount(options_.FaucetAmount, 0));
  genesis_.Ledger->insert_or_assign(faucet, std::move(acct));
  return errors::Ok();
}

// setupEntities funds every entity and escrows its self-delegation. All get the same amounts,
// so the account and the delegation are made once and copied, and the order of the entities
// does not matter: in key order, every account and delegation goes in at the end of its map,
// without a search.
Status genesisCreator::setupEntities() {
  if (entities().empty()) {
    return errors::Ok();
  }
  VORLA_ASSIGN_OR_RETURN(const staking::Account acct, newAccount(options_.DefaultFundingAmount,
                                                                 options_.DefaultSelfEscrowAmount));
  staking::Delegation self;
  VORLA_ASSIGN_OR_RETURN(self.Shares, toStakingQuantity(options_.DefaultSelfEscrowAmount));
  std::vector<PublicKey> keys;
  keys.reserve(entities().size());
  for (const auto& [name, ent] : entities()) {
    keys.push_back(ent.ID);
  }
  std::sort(keys.begin(), keys.end());
  for (const PublicKey& key : keys) {
    genesis_.Ledger->insert_or_assign(genesis_.Ledger->end(), key, acct);
    setDelegation(key, key, self);
  }
  return errors::Ok();
}

Result<staking::Account> genesisCreator::newAccount(int64_t tokenBalance,
                                                    int64_t tokensInEscrow) const {
  staking::Account acct;
  VORLA_ASSIGN_OR_RETURN(acct.General.Balance, toStakingQuantity(tokenBalance));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Active.Balance, toStakingQuantity(tokensInEscrow));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Active.TotalShares, toStakingQuantity(tokensInEscrow));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Debonding.Balance, toStakingQuantity(0));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Debonding.TotalShares, toStakingQuantity(0));
  return acct;
}

void genesisCreator::setDelegation(const PublicKey& delegator, const PublicKey& escrowAccount,
                                   const staking::Delegation& d) {
  std::optional<staking::Delegations>& inner =
      genesis_.Delegations->try_emplace(genesis_.Delegations->end(), escrowAccount)->second;
  if (!inner.has_value()) {
    inner.emplace();
  }
  inner->insert_or_assign(inner->end(), delegator, d);
}

Status genesisCreator::calculateCommonPool() {
  Quantity sum;
  for (const auto& [key, acct] : *genesis_.Ledger) {
    if (!acct.has_value()) {
      continue;
    }
    VORLA_TRY(sum.Add(acct->General.Balance));
    VORLA_TRY(sum.Add(acct->Escrow.Active.Balance));
    VORLA_TRY(sum.Add(acct->Escrow.Debonding.Balance));
  }
  Quantity pool = genesis_.TotalSupply.Clone();
  VORLA_TRY(pool.Sub(sum));
  genesis_.CommonPool = std::move(pool);
  return errors::Ok();
}

Result<Quantity> genesisCreator::toQuantity(int64_t v) {
  Quantity q;
  VORLA_TRY(q.FromInt64(v));
  return q;
}

Result<Quantity> genesisCreator::toStakingQuantity(int64_t v) const {
  VORLA_ASSIGN_OR_RETURN(Quantity q, toQuantity(v));
  VORLA_TRY(q.Mul(precisionConstant_));
  return q;
}

}  // namespace

Result<staking::Genesis> Create(const GenesisOptions& options) {
  GenesisOptions resolved = options;
  resolved.ConsensusParametersPath = internal::resolveConsensusParametersPath(options);
  return genesisCreator(std::move(resolved)).create();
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
