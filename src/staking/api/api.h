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
#include "consensus/api/transaction/transaction.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "staking/api/commission.h"

namespace vorla::staking {

// kModuleName is the module of the staking coded errors and method names.
inline constexpr std::string_view kModuleName = "staking";

// The coded errors of the staking module's operations.
inline constexpr errors::Def ErrInvalidArgument{"staking: invalid argument", kModuleName, 1};
inline constexpr errors::Def ErrInvalidSignature{"staking: invalid signature", kModuleName, 2};
inline constexpr errors::Def ErrInsufficientBalance{"staking: insufficient balance", kModuleName,
                                                    3};
inline constexpr errors::Def ErrInsufficientStake{"staking: insufficient stake", kModuleName, 4};
inline constexpr errors::Def ErrForbidden{"staking: forbidden by policy", kModuleName, 5};

// The staking transactions' method names; Register registers each with its body record below.
inline constexpr transaction::MethodName MethodTransfer{"staking.Transfer"};
inline constexpr transaction::MethodName MethodBurn{"staking.Burn"};
inline constexpr transaction::MethodName MethodAddEscrow{"staking.AddEscrow"};
inline constexpr transaction::MethodName MethodReclaimEscrow{"staking.ReclaimEscrow"};
inline constexpr transaction::MethodName MethodAmendCommissionSchedule{
    "staking.AmendCommissionSchedule"};

// Register registers the module's coded errors, its method names with their bodies and its
// remote service "Staking", then creates the constants below. Start-up calls it once, after
// the coded-error registry is set up; a second call aborts.
void Register();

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

  // SanityCheck fails with "invalid value for threshold: <kind>" for the first negative
  // threshold; it examines nothing else.
  Status SanityCheck() const;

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

// Transfer moves Tokens from the signer's general balance to the account To.
struct Transfer {
  signature::PublicKey To;
  quantity::Quantity Tokens;
  bool operator==(const Transfer&) const = default;
};
constexpr auto FieldsOf(const Transfer*) {
  return fields::Table(fields::F("xfer_to", &Transfer::To),
                       fields::F("xfer_tokens", &Transfer::Tokens));
}

// Burn destroys Tokens of the signer's general balance.
struct Burn {
  quantity::Quantity Tokens;
  bool operator==(const Burn&) const = default;
};
constexpr auto FieldsOf(const Burn*) {
  return fields::Table(fields::F("burn_tokens", &Burn::Tokens));
}

// Escrow puts Tokens of the signer's general balance into the escrow of Account.
struct Escrow {
  signature::PublicKey Account;
  quantity::Quantity Tokens;
  bool operator==(const Escrow&) const = default;
};
constexpr auto FieldsOf(const Escrow*) {
  return fields::Table(fields::F("escrow_account", &Escrow::Account),
                       fields::F("escrow_tokens", &Escrow::Tokens));
}

// ReclaimEscrow starts the debonding of the signer's Shares of the escrow of Account.
struct ReclaimEscrow {
  signature::PublicKey Account;
  quantity::Quantity Shares;
  bool operator==(const ReclaimEscrow&) const = default;
};
constexpr auto FieldsOf(const ReclaimEscrow*) {
  return fields::Table(fields::F("escrow_account", &ReclaimEscrow::Account),
                       fields::F("reclaim_shares", &ReclaimEscrow::Shares));
}

// AmendCommissionSchedule amends the signer's commission schedule.
struct AmendCommissionSchedule {
  CommissionSchedule Amendment;
  bool operator==(const AmendCommissionSchedule&) const = default;
};
constexpr auto FieldsOf(const AmendCommissionSchedule*) {
  return fields::Table(fields::F("amendment", &AmendCommissionSchedule::Amendment));
}

}  // namespace vorla::staking

#endif  // VORLA_STAKING_API_API_H_
