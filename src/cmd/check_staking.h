// The check `staking-ledger-check staking`: a staking genesis document and its sanity checks.
#ifndef VORLA_CMD_CHECK_STAKING_H_
#define VORLA_CMD_CHECK_STAKING_H_

#include <string>
#include <string_view>

#include "cmd/report.h"
#include "platform/cli/command.h"
#include "platform/errors/errors.h"
#include "staking/api/commission.h"

namespace vorla::staking {
struct Genesis;
}  // namespace vorla::staking

namespace vorla::cmd {

// StakingReport reads `document` with the JSON reader as a staking genesis document and
// checks it: every member the document's schema does not know is a failure (a warning with
// `allowUnknown`), and with none the sanity check as of epoch `now` runs. A passing report has
// the figures accounts (ledger entries), total_supply and common_pool (base units) and hash
// (of the document as read). The error is the reader's or the check's. On success `read`,
// when given, receives the document.
Result<Report> StakingReport(std::string_view document, staking::EpochTime now, bool allowUnknown,
                             staking::Genesis* read = nullptr);
// This one lets the text go once it is read, so that a large document is not held while the
// check and the digest take their memory.
Result<Report> StakingReport(std::string&& document, staking::EpochTime now, bool allowUnknown,
                             staking::Genesis* read = nullptr);

// CheckStaking reads `document` with the JSON reader as a staking genesis document, runs its
// sanity check as of epoch `now` and returns the report of a pass: the lines "ok", "accounts:
// <ledger entries>", "total_supply: <tokens>", "common_pool: <tokens>" and "hash: <hash of the
// document as read>", each ending in a line feed, as StakingReport with unknown members
// allowed. The error is the reader's or the check's. On success `read`, when given, receives
// the document.
Result<std::string> CheckStaking(std::string_view document, staking::EpochTime now,
                                 staking::Genesis* read = nullptr);

// RegisterStakingCheckCmd adds the sub-command `staking` with its flags --genesis, --epoch,
// --allow-unknown and --format under `parent`. Runs once at start.
void RegisterStakingCheckCmd(cli::Command& parent);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_CHECK_STAKING_H_
