/*
 * Checks a staking genesis document as of an epoch and reports its account count, supply, common
 * pool and hash. Both StakingReport overloads lead to one worker and differ only in whether it may
 * free the document's text after parsing. The command uses the freeing one on the file it has
 * loaded, while CheckStaking borrows its caller's text and returns the report as a string.
 */
#include "cmd/check_staking.h"

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "cmd/execute.h"
#include "cmd/report.h"
#include "common/crypto/hash/hash.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoStakingGenesis{"must set a staking genesis file with --genesis"};

constexpr std::string_view kStakingDescription =
    "Checks a staking genesis document\n"
    "\n"
    "        Fails on members the document's schema does not know, then runs the staking\n"
    "        sanity checks as of the given epoch. On success prints ok, the number of accounts,\n"
    "        the total supply, the common pool and the document's hash";

}  // namespace

namespace {

// stakingReport is StakingReport; when `owned` holds the document's text, the text is let go
// once read, before the sanity check and the digest take their memory.
Result<Report> stakingReport(std::string_view document, std::string* owned, staking::EpochTime now,
                             bool allowUnknown, staking::Genesis* read) {
  staking::Genesis g;
  VORLA_ASSIGN_OR_RETURN(Report report, ReadChecked(document, g, allowUnknown));
  // Swapping with a temporary gives the buffer back, where clear() would usually keep the
  // capacity. When `owned` is set, `document` views that same buffer, so nothing below may use it.
  if (owned != nullptr) {
    std::string().swap(*owned);
  }
  if (!report.Failures.empty()) {
    // The wrong document, most likely: its checks would say nothing of use.
    return report;
  }
  VORLA_TRY(g.SanityCheck(now));
  hash::Hash h;
  // The digest covers the parsed value, not the bytes of the file, and must be taken before `g` is
  // moved out below.
  h.From(g);
  // A document without a ledger counts as 0 accounts. The supply and the pool are passed as text
  // with Number false, like the hash; only the account count is marked as a number.
  report.Figures = {
      {.Key = "accounts", .Value = std::to_string(g.Ledger ? g.Ledger->size() : 0), .Number = true},
      {.Key = "total_supply", .Value = g.TotalSupply.String(), .Number = false},
      {.Key = "common_pool", .Value = g.CommonPool.String(), .Number = false},
      {.Key = "hash", .Value = h.String(), .Number = false},
  };
  // Reached only by a document that passed, so after an error or unknown members the caller's
  // object is as it was.
  if (read != nullptr) {
    *read = std::move(g);
  }
  return report;
}

}  // namespace

Result<Report> StakingReport(std::string_view document, staking::EpochTime now, bool allowUnknown,
                             staking::Genesis* read) {
  // The text belongs to the caller, so there is no string to free.
  return stakingReport(document, nullptr, now, allowUnknown, read);
}

Result<Report> StakingReport(std::string&& document, staking::EpochTime now, bool allowUnknown,
                             staking::Genesis* read) {
  // The same string is passed twice, as the view to parse and as the buffer to release. It is
  // empty once parsing succeeds, even if the sanity check then fails, but keeps its text when the
  // reader returns an error.
  return stakingReport(document, &document, now, allowUnknown, read);
}

Result<std::string> CheckStaking(std::string_view document, staking::EpochTime now,
                                 staking::Genesis* read) {
  // A string_view argument selects the borrowing overload, so the caller's text stays intact.
  VORLA_ASSIGN_OR_RETURN(const Report report, StakingReport(document, now, true, read));
  return TextOf(report);
}

void RegisterStakingCheckCmd(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>("staking", "Checks a staking genesis document");
  cmd->SetLong(std::string(kStakingDescription));
  cli::StringValue& genesis =
      cmd->Flags().String("genesis", "", "the staking genesis file to check");
  // Without the flag the check runs as of epoch 0, whatever epoch the document is meant for.
  cli::IntValue<uint64_t>& epoch =
      cmd->Flags().Uint64("epoch", 0, "the epoch at which the document takes effect");
  cli::BoolValue& allowUnknown = AddAllowUnknownFlag(*cmd);
  Format& format = AddFormatFlag(*cmd);
  cmd->SetAction(
      [&genesis, &epoch, &allowUnknown, &format](cli::Command&, std::span<const std::string>) {
        FinishCheck(
            [&]() -> Result<Report> {
              if (genesis.String().empty()) {
                return errNoStakingGenesis;
              }
              // `document` must not be const: std::move on a const string would quietly select the
              // string_view overload, and the text would be held through the check and the digest.
              VORLA_ASSIGN_OR_RETURN(std::string document, ReadDocument(genesis.String()));
              return StakingReport(std::move(document), epoch.Get(), allowUnknown.Get());
            }(),
            format);
        return errors::Ok();
      });
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
