#include "cmd/check_staking.h"

#include <memory>
#include <span>
#include <utility>

#include "cmd/execute.h"
#include "common/crypto/hash/hash.h"
#include "platform/json/json.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoGenesis{"must set a staking genesis file with --genesis"};

constexpr std::string_view kLongDescription =
    "Checks a staking genesis document\n"
    "\n"
    "        Runs the staking sanity checks as of the given epoch. On success prints ok, the\n"
    "        number of accounts, the total supply, the common pool and the document's hash";

}  // namespace

Result<std::string> CheckStaking(std::string_view document, staking::EpochTime now,
                                 staking::Genesis* read) {
  staking::Genesis g;
  VORLA_TRY(json::Unmarshal(document, g));
  VORLA_TRY(g.SanityCheck(now));
  hash::Hash h;
  h.From(g);
  std::string report = "ok\naccounts: ";
  report.append(std::to_string(g.Ledger ? g.Ledger->size() : 0))
      .append("\ntotal_supply: ")
      .append(g.TotalSupply.String())
      .append("\ncommon_pool: ")
      .append(g.CommonPool.String())
      .append("\nhash: ")
      .append(h.String())
      .append("\n");
  if (read != nullptr) {
    *read = std::move(g);
  }
  return report;
}

void RegisterStakingCheckCmd(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>("staking", "Checks a staking genesis document");
  cmd->SetLong(std::string(kLongDescription));
  cli::StringValue& genesis =
      cmd->Flags().String("genesis", "", "the staking genesis file to check");
  cli::IntValue<uint64_t>& epoch =
      cmd->Flags().Uint64("epoch", 0, "the epoch at which the document takes effect");
  cmd->SetAction([&genesis, &epoch](cli::Command&, std::span<const std::string>) {
    const std::string path = genesis.String();
    if (path.empty()) {
      EarlyLogAndExit(errNoGenesis);
    }
    PrintReportOrExit(CheckStaking(ReadFileOrExit(path), epoch.Get()));
    return errors::Ok();
  });
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
