#include "stakinggenesis/ledger.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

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

void GenesisBuilder::Add(const PublicKey& id) { keys_.push_back(id); }

Result<staking::Genesis> GenesisBuilder::Finish() {
  VORLA_TRY(checkAmounts());
  VORLA_ASSIGN_OR_RETURN(genesis_.TotalSupply, toStakingQuantity(options_.TotalSupply));
  VORLA_TRY(loadConsensusParameters());
  setupEntities();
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
  if (!keys_.empty()) {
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
  genesis_.Ledger->try_emplace(faucet, std::move(acct));
  return errors::Ok();
}

// setupEntities funds every entity and escrows its self-delegation. All get the same amounts,
// so the order of the entities does not matter: in key order, every account and delegation
// goes in at the end of its map, without a search, and the maps' entries lie in memory in the
// order they are read. The copies, an allocation for every amount, are made on every
// processor, a run of keys at a time, in maps of their own whose entries are then moved over.
void GenesisBuilder::setupEntities() {
  std::sort(keys_.begin(), keys_.end());
  struct Run {
    staking::Ledger accounts;
    std::map<PublicKey, std::optional<staking::Delegations>> delegations;
  };
  constexpr size_t kKeysPerRun = 128;
  const size_t runs = (keys_.size() + kKeysPerRun - 1) / kKeysPerRun;
  staking::Ledger& ledger = *genesis_.Ledger;
  auto& delegations = *genesis_.Delegations;
  parallel::InOrder(
      runs, options_.Threads == 0 ? parallel::CPUs() : options_.Threads,
      [&](size_t run) {
        Run r;
        const size_t end = std::min(keys_.size(), (run + 1) * kKeysPerRun);
        for (size_t i = run * kKeysPerRun; i < end; i++) {
          const PublicKey& key = keys_[i];
          // An entity of two packages is funded once.
          r.accounts.insert_or_assign(r.accounts.end(), key, *entityAccount_);
          std::optional<staking::Delegations>& own =
              r.delegations.try_emplace(r.delegations.end(), key)->second;
          if (!own.has_value()) {
            own.emplace();
          }
          own->insert_or_assign(own->end(), key, selfDelegation_);
        }
        return r;
      },
      [](const Run&) { return false; },
      [&](size_t, Run r) {
        // A key that ends one run and starts the next is in the maps already.
        while (!r.accounts.empty()) {
          ledger.insert(ledger.end(), r.accounts.extract(r.accounts.begin()));
        }
        while (!r.delegations.empty()) {
          delegations.insert(delegations.end(), r.delegations.extract(r.delegations.begin()));
        }
        return true;
      });
  keys_ = {};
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
