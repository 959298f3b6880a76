#include "stakinggenesis/ledger.h"

#include <utility>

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
  Status setupEntity(const entity::Entity& ent, int64_t tokenBalance, int64_t tokensInEscrow);
  Status setLedgerForEntity(const PublicKey& key, int64_t tokenBalance, int64_t tokensInEscrow);
  Status setDelegation(const PublicKey& delegator, const PublicKey& escrowAccount,
                       int64_t tokensToEscrow);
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
  // Every entity gets the same amounts, so the order of the entities does not matter.
  for (const auto& [name, ent] : entities()) {
    VORLA_TRY(setupEntity(ent, options_.DefaultFundingAmount, options_.DefaultSelfEscrowAmount));
  }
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
  return setLedgerForEntity(faucet, options_.FaucetAmount, 0);
}

Status genesisCreator::setupEntity(const entity::Entity& ent, int64_t tokenBalance,
                                   int64_t tokensInEscrow) {
  VORLA_TRY(setLedgerForEntity(ent.ID, tokenBalance, tokensInEscrow));
  return setDelegation(ent.ID, ent.ID, tokensInEscrow);
}

Status genesisCreator::setLedgerForEntity(const PublicKey& key, int64_t tokenBalance,
                                          int64_t tokensInEscrow) {
  staking::Account acct;
  VORLA_ASSIGN_OR_RETURN(acct.General.Balance, toStakingQuantity(tokenBalance));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Active.Balance, toStakingQuantity(tokensInEscrow));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Active.TotalShares, toStakingQuantity(tokensInEscrow));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Debonding.Balance, toStakingQuantity(0));
  VORLA_ASSIGN_OR_RETURN(acct.Escrow.Debonding.TotalShares, toStakingQuantity(0));
  genesis_.Ledger->insert_or_assign(key, std::move(acct));
  return errors::Ok();
}

Status genesisCreator::setDelegation(const PublicKey& delegator, const PublicKey& escrowAccount,
                                     int64_t tokensToEscrow) {
  staking::Delegation d;
  VORLA_ASSIGN_OR_RETURN(d.Shares, toStakingQuantity(tokensToEscrow));
  std::optional<staking::Delegations>& inner = (*genesis_.Delegations)[escrowAccount];
  if (!inner.has_value()) {
    inner.emplace();
  }
  inner->insert_or_assign(delegator, std::move(d));
  return errors::Ok();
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
