#include "stakinggenesis/ledger.h"

#include <utility>

#include "common/quantity/quantity.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"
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
void GenesisBuilder::Add(const PublicKey& id) {
  anyEntity_ = true;
  if (!entityAccount_.has_value()) {
    return;
  }
  genesis_.Ledger->insert_or_assign(id, *entityAccount_);
  std::optional<staking::Delegations>& own = genesis_.Delegations->try_emplace(id).first->second;
  if (!own.has_value()) {
    own.emplace();
  }
  own->insert_or_assign(id, selfDelegation_);
}

Result<staking::Genesis> GenesisBuilder::Finish() {
  VORLA_TRY(checkAmounts());
  VORLA_ASSIGN_OR_RETURN(genesis_.TotalSupply, toStakingQuantity(options_.TotalSupply));
  VORLA_TRY(loadConsensusParameters());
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
Status GenesisBuilder::checkAmounts() const {
  bool ok = options_.TotalSupply >= 0 && options_.PrecisionConstant >= 0;
  if (!options_.FaucetBase64Address.empty()) {
    ok = ok && options_.FaucetAmount >= 0;
  }
  if (anyEntity_) {
    ok = ok && options_.DefaultFundingAmount >= 0 && options_.DefaultSelfEscrowAmount >= 0;
  }
  if (!ok) {
    return quantity::ErrInvalidQuantity;
  }
  return errors::Ok();
}

Status GenesisBuilder::loadConsensusParameters() {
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
  VORLA_TRY(pool.Sub(allocated_));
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
