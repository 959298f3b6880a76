// The staking ledger model: accounts, share pools, delegations, the consensus parameters of
// staking, and the kinds and constants they use. Records are described by field tables and
// written and read by the codecs (platform/json, common/cbor).
#ifndef VORLA_STAKING_API_API_H_
#define VORLA_STAKING_API_API_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/crypto/signature/public_key.h"
#include "common/quantity/quantity.h"
#include "consensus/api/transaction/gas.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "staking/api/commission.h"

namespace vorla::staking {

// The coded errors of the staking module's operations.
inline constexpr errors::Def ErrInvalidArgument{"staking: invalid argument", "staking", 1};
inline constexpr errors::Def ErrInvalidSignature{"staking: invalid signature", "staking", 2};
inline constexpr errors::Def ErrInsufficientBalance{"staking: insufficient balance", "staking", 3};
inline constexpr errors::Def ErrInsufficientStake{"staking: insufficient stake", "staking", 4};
inline constexpr errors::Def ErrForbidden{"staking: forbidden by policy", "staking", 5};

// ThresholdKind names what a staking threshold applies to. Any value may appear in a
// document; only these have names.
enum ThresholdKind : int64_t {
  ThresholdKindEntity = 0,
  ThresholdKindValidator = 1,
  ThresholdKindCompute = 2,
  ThresholdKindStorage = 3,
};

// String is the kind's name, or "[unknown threshold kind]".
std::string_view String(ThresholdKind k);

// SlashReason names a misbehaviour that is slashed. Any value may appear in a document; only
// these have names.
enum SlashReason : int64_t {
  SlashReasonDoubleSigning = 0,
};

// String is the reason's name, or "[unknown slash reason]".
std::string_view String(SlashReason r);

// CommissionRateDenominator is the denominator of commission rates: 100000.
const quantity::Quantity& CommissionRateDenominator();
// RewardAmountDenominator is the denominator of reward amounts: 100000.
const quantity::Quantity& RewardAmountDenominator();
// RewardFactorEpochSigned is the reward factor for signing in an epoch: 1.
const quantity::Quantity& RewardFactorEpochSigned();

// RewardStep is the reward scale in force until epoch Until.
struct RewardStep {
  EpochTime Until = 0;
  quantity::Quantity Scale;
  bool operator==(const RewardStep&) const = default;
};
constexpr auto FieldsOf(const RewardStep*) {
  return fields::Table(fields::F("until", &RewardStep::Until),
                       fields::F("scale", &RewardStep::Scale));
}

// Slash is the penalty for one reason: an amount taken and an interval frozen.
struct Slash {
  quantity::Quantity Amount;
  EpochTime FreezeInterval = 0;
  bool operator==(const Slash&) const = default;
};
constexpr auto FieldsOf(const Slash*) {
  return fields::Table(fields::F("amount", &Slash::Amount),
                       fields::F("freeze_interval", &Slash::FreezeInterval));
}

// ConsensusParameters are the staking consensus parameters.
struct ConsensusParameters {
  std::optional<std::map<ThresholdKind, quantity::Quantity>> Thresholds;
  EpochTime DebondingInterval = 0;
  std::optional<std::vector<RewardStep>> RewardSchedule;
  uint64_t SigningRewardThresholdNumerator = 0;
  uint64_t SigningRewardThresholdDenominator = 0;
  staking::CommissionScheduleRules CommissionScheduleRules;
  std::optional<std::map<SlashReason, Slash>> Slashing;
  std::optional<transaction::Costs> GasCosts;
  quantity::Quantity MinDelegationAmount;
  bool DisableTransfers = false;
  bool DisableDelegation = false;
  std::optional<std::map<signature::PublicKey, bool>> UndisableTransfersFrom;
  bool operator==(const ConsensusParameters&) const = default;
};
constexpr auto FieldsOf(const ConsensusParameters*) {
  using R = ConsensusParameters;
  using fields::F;
  constexpr uint32_t kOmit = fields::kOmitEmpty;
  return fields::Table(
      F("thresholds", &R::Thresholds, kOmit), F("debonding_interval", &R::DebondingInterval, kOmit),
      F("reward_schedule", &R::RewardSchedule, kOmit),
      F("signing_reward_threshold_numerator", &R::SigningRewardThresholdNumerator, kOmit),
      F("signing_reward_threshold_denominator", &R::SigningRewardThresholdDenominator, kOmit),
      F("commission_schedule_rules", &R::CommissionScheduleRules, kOmit),
      F("slashing", &R::Slashing, kOmit), F("gas_costs", &R::GasCosts, kOmit),
      F("min_delegation", &R::MinDelegationAmount, kOmit),
      F("disable_transfers", &R::DisableTransfers, kOmit),
      F("disable_delegation", &R::DisableDelegation, kOmit),
      F("undisable_transfers_from", &R::UndisableTransfersFrom, kOmit));
}

// GeneralAccount holds an account's transferable tokens.
struct GeneralAccount {
  quantity::Quantity Balance;
  uint64_t Nonce = 0;
  bool operator==(const GeneralAccount&) const = default;
};
constexpr auto FieldsOf(const GeneralAccount*) {
  return fields::Table(fields::F("balance", &GeneralAccount::Balance),
                       fields::F("nonce", &GeneralAccount::Nonce));
}

// SharePool is a pool of tokens and the shares issued against them. One share is worth
// Balance / TotalShares tokens; a pool without shares exchanges one to one. Conversions
// multiply first and truncate the quotient, so both directions round in the pool's favour.
struct SharePool {
  quantity::Quantity Balance;
  quantity::Quantity TotalShares;

  // Deposit moves `tokenAmount` from `tokenSrc` into the pool and credits the shares they buy
  // to `shareDst`. A pool with shares but no balance fails with ErrInvalidArgument, as does an
  // absent `shareDst`; otherwise the errors are those of quantity::Move. On error nothing
  // changes.
  Status Deposit(quantity::Quantity* shareDst, quantity::Quantity* tokenSrc,
                 const quantity::Quantity* tokenAmount);
  // Withdraw removes `shareAmount` shares from `shareSrc` and pays what they are worth from
  // the pool to `tokenDst`. An absent `shareSrc` or `shareAmount` fails with
  // ErrInvalidArgument, an absent `tokenDst` with quantity::ErrInvalidAccount, more shares
  // than `shareSrc` or the pool holds with quantity::ErrInsufficientBalance. On error nothing
  // changes.
  Status Withdraw(quantity::Quantity* tokenDst, quantity::Quantity* shareSrc,
                  const quantity::Quantity* shareAmount);

  // sharesForTokens is what `amount` tokens buy.
  Result<quantity::Quantity> sharesForTokens(const quantity::Quantity& amount) const;
  // tokensForShares is what `amount` shares are worth.
  Result<quantity::Quantity> tokensForShares(const quantity::Quantity& amount) const;

  bool operator==(const SharePool&) const = default;
};
constexpr auto FieldsOf(const SharePool*) {
  return fields::Table(fields::F("balance", &SharePool::Balance),
                       fields::F("total_shares", &SharePool::TotalShares));
}

// EscrowAccount holds an account's staked tokens: those active, those being debonded, and
// the commission the account charges.
struct EscrowAccount {
  SharePool Active;
  SharePool Debonding;
  staking::CommissionSchedule CommissionSchedule;
  bool operator==(const EscrowAccount&) const = default;
};
constexpr auto FieldsOf(const EscrowAccount*) {
  using R = EscrowAccount;
  return fields::Table(fields::F("active", &R::Active), fields::F("debonding", &R::Debonding),
                       fields::F("commission_schedule", &R::CommissionSchedule));
}

// Account is one ledger account.
struct Account {
  GeneralAccount General;
  EscrowAccount Escrow;
  bool operator==(const Account&) const = default;
};
constexpr auto FieldsOf(const Account*) {
  return fields::Table(fields::F("general", &Account::General),
                       fields::F("escrow", &Account::Escrow));
}

// Delegation is a delegator's shares of an escrow account's active pool.
struct Delegation {
  quantity::Quantity Shares;
  bool operator==(const Delegation&) const = default;
};
constexpr auto FieldsOf(const Delegation*) {
  return fields::Table(fields::F("shares", &Delegation::Shares));
}

// DebondingDelegation is a delegator's shares of an escrow account's debonding pool, until
// the debonding ends at epoch DebondEndTime.
struct DebondingDelegation {
  quantity::Quantity Shares;
  EpochTime DebondEndTime = 0;
  bool operator==(const DebondingDelegation&) const = default;
};
constexpr auto FieldsOf(const DebondingDelegation*) {
  return fields::Table(fields::F("shares", &DebondingDelegation::Shares),
                       fields::F("debond_end", &DebondingDelegation::DebondEndTime));
}

}  // namespace vorla::staking

#endif  // VORLA_STAKING_API_API_H_
