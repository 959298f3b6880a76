#include "cmd/staking_genesis.h"

#include <memory>
#include <span>
#include <string>

#include "cmd/root.h"
#include "platform/config/config.h"

namespace vorla::cmd {
namespace {

constexpr std::string_view kCfgFaucetAmount = "staking.faucet.amount";
constexpr std::string_view kCfgFaucetAddress = "staking.faucet.address";
constexpr std::string_view kCfgTotalSupply = "staking.total_supply";
constexpr std::string_view kCfgPrecisionConstant = "staking.precision_constant";
constexpr std::string_view kCfgEntitiesDir = "staking.entities_dir";
constexpr std::string_view kCfgConsensusParams = "staking.consensus_params";
constexpr std::string_view kCfgDefaultFunding = "staking.default_funding";
constexpr std::string_view kCfgDefaultSelfEscrow = "staking.default_self_escrow";
constexpr std::string_view kCfgOutputPath = "output-path";

constexpr std::string_view kLongDescription =
    "Generates a staking ledger for genesis\n"
    "\n"
    "        Uses a directory of unpacked Entity Packages.\n"
    "        Amounts are configured in whole tokens";

// doStakingGenesis is the command's action. The genesis builder it drives is not part of the
// program yet, so it refuses rather than pretend to have written a ledger.
void doStakingGenesis(cli::Command&, std::span<const std::string>) {
  EarlyLogAndExit(errors::New("staking_genesis: not implemented yet"));
}

}  // namespace

void RegisterStakingGenesisCmd(cli::Command& parent) {
  cli::FlagSet& fs = stakingGenesisFlags();
  fs.Int64(kCfgFaucetAmount, 0, "amount to fund (in whole tokens)");
  fs.String(kCfgFaucetAddress, "", "faucet address (base64 encoded)");
  fs.Int64(kCfgTotalSupply, 10'000'000'000, "Total supply of tokens (in whole tokens)");
  fs.Int64(kCfgPrecisionConstant, 1'000'000'000'000'000'000,
           "the precision constant for a single token defaults to 10^18");
  fs.String(kCfgEntitiesDir, "", "a directory entities");
  fs.String(kCfgConsensusParams, "",
            "a consensus params json file (defaults to using ./consensus_params.json relative "
            "to entities directory)");
  fs.Int64(kCfgDefaultFunding, 0, "Default funding amount");
  fs.Int64(kCfgDefaultSelfEscrow, 100, "Default amount to self escrow");
  fs.String(kCfgOutputPath, "", "output path for the staking ledger");
  config::BindFlagSet(fs);

  auto cmd =
      std::make_unique<cli::Command>("staking_genesis", "Generates a staking ledger for genesis");
  cmd->SetLong(std::string(kLongDescription));
  cmd->SetAction([](cli::Command& c, std::span<const std::string> args) {
    doStakingGenesis(c, args);
    return errors::Ok();
  });
  cmd->Flags().AddFlagSet(fs);
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
