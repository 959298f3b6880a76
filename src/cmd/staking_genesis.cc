#include "cmd/staking_genesis.h"

#include <fmt/format.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cmd/progress.h"
#include "cmd/root.h"
#include "platform/config/config.h"
#include "platform/encoding/quote.h"
#include "platform/fs/fs.h"
#include "platform/fs/replace_file.h"
#include "platform/json/json.h"
#include "platform/parallel/parallel.h"
#include "staking/api/genesis.h"
#include "stakinggenesis/entities.h"
#include "stakinggenesis/ledger.h"
#include "stakinggenesis/output.h"
#include "vorla-node/cmd/common/common.h"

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

constexpr std::string_view kStakingGenesisDescription =
    "Generates a staking ledger for genesis\n"
    "\n"
    "        Uses a directory of unpacked Entity Packages.\n"
    "        Amounts are configured in whole tokens";

// FileSink hands the JSON writer's output to the file being written.
class FileSink final : public json::Sink {
 public:
  explicit FileSink(fs::BufferedWriter& w) : w_(w) {}
  Status Write(std::string_view bytes) override { return w_.Write(bytes); }

 private:
  fs::BufferedWriter& w_;
};

// failingPackage is the line that names the package a load stopped at, and where to find the
// others: the load stops at the first.
std::string failingPackage(std::string_view dir, std::string_view name) {
  return fmt::format(
      "failing package: {}; staking-ledger-check packages --staking.entities_dir {} lists every "
      "failing package",
      encoding::QuoteUnprintable(fs::Join({dir, name})), encoding::QuoteUnprintable(dir));
}

// logUnknownParameters warns of every consensus parameter the read ignored: a mistyped name
// would otherwise silently leave its parameter at zero.
void logUnknownParameters(const std::vector<json::UnknownMember>& unknown) {
  constexpr std::string_view kMsg = "consensus parameters: unknown member ignored";
  for (const json::UnknownMember& u : unknown) {
    if (u.DidYouMean.empty()) {
      internal::logger().Warn(kMsg, "member", u.Path);
    } else {
      internal::logger().Warn(kMsg, "member", u.Path, "did_you_mean", u.DidYouMean);
    }
  }
}

// flagOf is the flag that sets `amount`.
std::string_view flagOf(stakinggenesis::GenesisBuilder::Amount amount) {
  using Amount = stakinggenesis::GenesisBuilder::Amount;
  switch (amount) {
    case Amount::kTotalSupply:
      return kCfgTotalSupply;
    case Amount::kPrecisionConstant:
      return kCfgPrecisionConstant;
    case Amount::kFaucetAmount:
      return kCfgFaucetAmount;
    case Amount::kDefaultFunding:
      return kCfgDefaultFunding;
    case Amount::kDefaultSelfEscrow:
      return kCfgDefaultSelfEscrow;
  }
  errors::Abort("cmd: an amount without a flag");
}

// logCreateFailure logs the builder's failure with the figures that explain it: the flag of a
// refused amount, or what the accounts need and the supply makes available.
void logCreateFailure(const stakinggenesis::GenesisBuilder& builder, const Error& err) {
  constexpr std::string_view kMsg = "failed to create a staking genesis file";
  if (const auto amount = builder.NegativeAmount(); amount.has_value()) {
    internal::logger().Error(kMsg, "err", err, "flag", flagOf(*amount));
  } else if (const auto& short_ = builder.InsufficientBy(); short_.has_value()) {
    internal::logger().Error(kMsg, "err", err, "needed", short_->Needed.String(), "available",
                             short_->Available.String());
  } else {
    internal::logger().Error(kMsg, "err", err);
  }
}

// buildLedger loads the packages and builds the ledger from them, or ends the process with
// the error. Each entity is funded as soon as it is decided, and not kept.
staking::Genesis buildLedger(const stakinggenesis::GenesisOptions& options,
                             const std::optional<stakinggenesis::OutputFile>& output) {
  stakinggenesis::GenesisBuilder builder(options);
  Progress progress;
  std::string failed;
  const stakinggenesis::LoadOptions load{
      .Threads = 0,
      .Progress = [&](size_t done, size_t total) { progress.Update(done, total); },
      .IDOnly = true,
      .Failed = [&](std::string_view name) { failed = name; },
      .Output = output};
  const Status loaded =
      stakinggenesis::LoadEach(options.EntitiesDirectoryPath, load,
                               [&](std::string&, entity::Entity&& ent) { builder.Add(ent.ID); });
  progress.Finish();
  if (!loaded.ok()) {
    if (failed.empty()) {
      EarlyLogAndExit(loaded.error());
    }
    EarlyLogAndExit(loaded.error(), failingPackage(options.EntitiesDirectoryPath, failed));
  }
  Result<staking::Genesis> built = builder.Finish(parallel::CPUs());
  logUnknownParameters(builder.UnknownParameters());
  if (!built.ok()) {
    logCreateFailure(builder, built.error());
    ExitFailure();
  }
  return std::move(built).value();
}

// doStakingGenesis is the command's action; it ends the process once the ledger is written.
void doStakingGenesis(cli::Command&, std::span<const std::string>) {
  stakinggenesis::GenesisOptions options;
  options.FaucetBase64Address = config::GetString(kCfgFaucetAddress);
  options.FaucetAmount = config::GetInt64(kCfgFaucetAmount);
  options.TotalSupply = config::GetInt64(kCfgTotalSupply);
  options.PrecisionConstant = config::GetInt64(kCfgPrecisionConstant);
  options.EntitiesDirectoryPath = config::GetString(kCfgEntitiesDir);
  options.ConsensusParametersPath = config::GetString(kCfgConsensusParams);
  options.DefaultFundingAmount = config::GetInt64(kCfgDefaultFunding);
  options.DefaultSelfEscrowAmount = config::GetInt64(kCfgDefaultSelfEscrow);

  if (Status st = cmdcommon::Init(); !st.ok()) {
    EarlyLogAndExit(st.error());
  }

  const std::string outputPath = config::GetString(kCfgOutputPath);
  if (outputPath.empty()) {
    internal::logger().Error("must set output path for staking genesis file");
    ExitFailure();
  }
  if (options.EntitiesDirectoryPath.empty()) {
    internal::logger().Error("must define an entities directory path");
    ExitFailure();
  }
  if (options.FaucetBase64Address.empty() && options.FaucetAmount != 0) {
    internal::logger().Warn("faucet amount given without a faucet address: no faucet is funded",
                            "amount", options.FaucetAmount);
  }

  // Before anything is read: a run never writes over one of its own inputs.
  Result<std::optional<stakinggenesis::OutputFile>> output =
      stakinggenesis::CheckOutputPath(outputPath, options);
  if (!output.ok()) {
    EarlyLogAndExit(output.error());
  }

  const staking::Genesis genesis = buildLedger(options, *output);

  // The text goes to the file as it is produced, never whole in memory.
  Status st = fs::ReplaceFile(outputPath, [&](fs::BufferedWriter& w) {
    FileSink sink(w);
    return json::MarshalTo(genesis, sink, parallel::CPUs());
  });
  if (!st.ok()) {
    internal::logger().Error("failed to write staking genesis to json", "err", st.error());
    ExitFailure();
  }
  // The process ends here, the ledger still whole: taking a million accounts apart would only
  // delay the exit.
  ExitSuccess();
}

}  // namespace

void RegisterStakingGenesisCmd(cli::Command& parent) {
  cli::FlagSet& fs = internal::stakingGenesisFlags();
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
  cmd->SetLong(std::string(kStakingGenesisDescription));
  cmd->SetAction([](cli::Command& c, std::span<const std::string> args) {
    doStakingGenesis(c, args);
    return errors::Ok();
  });
  cmd->Flags().AddFlagSet(fs);
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
