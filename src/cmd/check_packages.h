// The check `staking-ledger-check packages`: every entity package of a directory, loaded and
// verified as staking_genesis does, with every failure reported.
#ifndef VORLA_CMD_CHECK_PACKAGES_H_
#define VORLA_CMD_CHECK_PACKAGES_H_

#include <string>

#include "cmd/report.h"
#include "platform/cli/command.h"
namespace vorla::stakinggenesis {
struct PackageReport;
}  // namespace vorla::stakinggenesis

namespace vorla::cmd {

// PackagesReport is the report of a check: a line "<name>: <error text>" for every failing
// package in name order, then "<failed> of <total> packages failed"; or "ok" and
// "packages: <total>" when all pass. Every line ends in a line feed. A name holding control
// characters or bytes that are not UTF-8 is written quoted, with escapes.
std::string PackagesReport(const stakinggenesis::PackageReport& report);

// PackagesJSONReport is the report of a check in the form --format json prints: the figures
// packages and failed, and a failure for every failing package, in name order.
Report PackagesJSONReport(const stakinggenesis::PackageReport& report);

// RegisterPackagesCheckCmd adds the sub-command `packages` with its flag
// --staking.entities_dir and --format under `parent`. Its report goes to standard output, and it
// exits with status 1 when a package fails. Runs once at start.
void RegisterPackagesCheckCmd(cli::Command& parent);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_CHECK_PACKAGES_H_
