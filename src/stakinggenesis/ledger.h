// The genesis creator: turns the options and a source of entities into the staking genesis
// document. Amounts are given in whole tokens and stored in base units (whole tokens times the
// precision constant), computed exactly.
#ifndef VORLA_STAKINGGENESIS_LEDGER_H_
#define VORLA_STAKINGGENESIS_LEDGER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/quantity/quantity.h"
#include "platform/errors/errors.h"
#include "platform/json/unknown.h"
#include "staking/api/api.h"
#include "staking/api/genesis.h"
#include "stakinggenesis/entities.h"

namespace vorla::stakinggenesis {

// kConsensusParamsFile is the consensus-parameters file looked for in the entities directory
// when no path is given.
inline constexpr std::string_view kConsensusParamsFile = "consensus_params.json";

// GenesisOptions is the input of Create.
struct GenesisOptions {
  // FaucetBase64Address is the faucet's public key in Base64; empty for no faucet.
  std::string FaucetBase64Address;
  // FaucetAmount is the faucet's general balance, in whole tokens.
  int64_t FaucetAmount = 0;
  // TotalSupply is the total token supply, in whole tokens.
  int64_t TotalSupply = 0;
  // PrecisionConstant is the number of base units per whole token.
  int64_t PrecisionConstant = 0;
  // EntitiesDirectoryPath is used here only to find the default consensus-parameters file.
  std::string EntitiesDirectoryPath;
  // ConsensusParametersPath is the consensus-parameters JSON file; empty for
  // consensus_params.json inside EntitiesDirectoryPath.
  std::string ConsensusParametersPath;
  // ConsensusParametersLoader, when set, supplies the parameters and no file is read.
  std::function<staking::ConsensusParameters()> ConsensusParametersLoader;
  // DefaultFundingAmount is every entity's general balance, in whole tokens.
  int64_t DefaultFundingAmount = 0;
  // DefaultSelfEscrowAmount is every entity's self-escrow, in whole tokens.
  int64_t DefaultSelfEscrowAmount = 0;
  // Entities provides the entities to fund; null for none. Not owned; it must outlive Create.
  const stakinggenesis::Entities* Entities = nullptr;
};

// Create builds the staking genesis document: the consensus parameters as read, the total
// supply, the faucet's account, every entity's account and self-delegation, and the common
// pool (the total supply less every allocated balance). A negative amount that the build uses
// (the total supply and the precision constant always, the faucet amount with a faucet, the
// default funding and self-escrow with at least one entity) fails with
// quantity::ErrInvalidQuantity before anything is read. Then, in this order: the parameters
// file's read or JSON error; the faucet key's decoding error (also logged as "error loading
// faucet public key"); quantity::ErrInsufficientBalance when the allocations exceed the supply.
Result<staking::Genesis> Create(const GenesisOptions& options);

// GenesisBuilder builds what Create builds, from entities handed to it one at a time: a caller
// that decides them as it loads them need not keep them. Add every entity, then call Finish
// once; the document and the errors are Create's for the same entities. Options.Entities is
// not read.
class GenesisBuilder {
 public:
  explicit GenesisBuilder(GenesisOptions options);

  // Add funds the entity with the key `id`; an entity added twice is funded once.
  void Add(const signature::PublicKey& id);
  // Finish completes the document as Create does, on up to `threads` threads.
  Result<staking::Genesis> Finish(unsigned threads = 1);

  // UnknownParameters is, once Finish has read the consensus-parameters file, every member of
  // it that no parameter takes, in file order: the read ignores them.
  const std::vector<json::UnknownMember>& UnknownParameters() const { return unknownParameters_; }

  // Amount names an amount of the options.
  enum class Amount {
    kTotalSupply,
    kPrecisionConstant,
    kFaucetAmount,
    kDefaultFunding,
    kDefaultSelfEscrow
  };
  // NegativeAmount is the first amount, in the order above, that Finish refused with
  // quantity::ErrInvalidQuantity.
  std::optional<Amount> NegativeAmount() const { return negativeAmount_; }

  // Shortfall is, in base units, what the accounts hold and what the total supply offers.
  struct Shortfall {
    quantity::Quantity Needed;
    quantity::Quantity Available;
  };
  // InsufficientBy is set when Finish failed with quantity::ErrInsufficientBalance.
  const std::optional<Shortfall>& InsufficientBy() const { return insufficientBy_; }

 private:
  Status checkAmounts();
  void fundEntities(unsigned threads);
  Status loadConsensusParameters();
  Status setupFaucet();
  Result<staking::Account> newAccount(int64_t tokenBalance, int64_t tokensInEscrow) const;
  // calculateCommonPool sets the common pool to the supply that no account holds.
  Status calculateCommonPool();
  // holdings is what `a` holds of the supply: its general balance and both escrow pools.
  static Result<quantity::Quantity> holdings(const staking::Account& a);

  static Result<quantity::Quantity> toQuantity(int64_t v);
  Result<quantity::Quantity> toStakingQuantity(int64_t v) const;

  GenesisOptions options_;
  staking::Genesis genesis_;
  quantity::Quantity precisionConstant_;
  bool anyEntity_ = false;
  quantity::Quantity allocated_;  // what the ledger's accounts hold
  // Every entity's account and self-delegation; no account when an amount is negative.
  std::optional<staking::Account> entityAccount_;
  staking::Delegation selfDelegation_;
  std::vector<json::UnknownMember> unknownParameters_;
  std::optional<Amount> negativeAmount_;
  std::optional<Shortfall> insufficientBy_;
  // The keys of the entities added, in the order they came: not yet in the ledger's maps.
  std::vector<signature::PublicKey> ids_;
};

namespace internal {
// resolveConsensusParametersPath is the path Create reads the parameters from.
std::string resolveConsensusParametersPath(const GenesisOptions& options);
}  // namespace internal

}  // namespace vorla::stakinggenesis

#endif  // VORLA_STAKINGGENESIS_LEDGER_H_
