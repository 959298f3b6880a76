/*
 * Fills the process-wide registries for staking and supplies its fixed names and denominators.
 * Register does all the registering at start-up and then calls the three constant getters, so a
 * constant that cannot be built aborts there rather than at first use. Later calls return the same
 * objects.
 */
#include "staking/api/api.h"

#include <string>

#include "common/errors/errors.h"
#include "common/grpc/service.h"
#include "platform/errors/errors.h"

namespace vorla::staking {
namespace {

// The getters return plain references and cannot report an error, so a refused value ends the
// process.
quantity::Quantity constant(int64_t v) {
  quantity::Quantity q;
  if (Status st = q.FromInt64(v); !st.ok()) {
    errors::Abort("staking: failed to create constant " + std::to_string(v) + ": " +
                  st.error().Message());
  }
  return q;
}

}  // namespace

void Register() {
  // Coded errors go first, so a repeated call aborts at ErrInvalidArgument, code 1, before it
  // reaches the method names or the service.
  for (const errors::Def* d : {&ErrInvalidArgument, &ErrInvalidSignature, &ErrInsufficientBalance,
                               &ErrInsufficientStake, &ErrForbidden}) {
    (void)errors::New(*d);
  }
  (void)transaction::NewMethodName(kModuleName, "Transfer", Transfer{});
  (void)transaction::NewMethodName(kModuleName, "Burn", Burn{});
  (void)transaction::NewMethodName(kModuleName, "AddEscrow", Escrow{});
  (void)transaction::NewMethodName(kModuleName, "ReclaimEscrow", ReclaimEscrow{});
  (void)transaction::NewMethodName(kModuleName, "AmendCommissionSchedule",
                                   AmendCommissionSchedule{});
  // The first list holds the methods, the second the streams.
  grpc::RegisterService(
      grpc::NewServiceDesc("Staking",
                           {"TotalSupply", "CommonPool", "Threshold", "Accounts", "AccountInfo",
                            "DebondingDelegations", "StateToGenesis"},
                           {"WatchTransfers", "WatchBurns", "WatchEscrows"}));
  (void)CommissionRateDenominator();
  (void)RewardAmountDenominator();
  (void)RewardFactorEpochSigned();
}

std::string_view String(ThresholdKind k) {
  switch (k) {
    case ThresholdKindEntity:
      return "entity";
    case ThresholdKindValidator:
      return "validator";
    case ThresholdKindCompute:
      return "compute";
    case ThresholdKindStorage:
      return "storage";
  }
  // Reached for values without an enumerator, such as 4, which the int64_t enum can hold.
  return "[unknown threshold kind]";
}

std::string_view String(SlashReason r) {
  switch (r) {
    case SlashReasonDoubleSigning:
      return "double-signing";
  }
  return "[unknown slash reason]";
}

const quantity::Quantity& CommissionRateDenominator() {
  // Built once, on the first call, even with concurrent callers. A rate of 5000 over this
  // denominator is 5%.
  static const quantity::Quantity q = constant(100'000);
  return q;
}

const quantity::Quantity& RewardAmountDenominator() {
  static const quantity::Quantity q = constant(100'000);
  return q;
}

const quantity::Quantity& RewardFactorEpochSigned() {
  static const quantity::Quantity q = constant(1);
  return q;
}

}  // namespace vorla::staking
