#include "cmd/root.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cmd/staking_genesis.h"
#include "common/version/version.h"
#include "platform/config/config.h"

namespace vorla::cmd {
namespace {

constexpr std::string_view kCfgLogLevel = "log.level";

struct Root {
  std::unique_ptr<cli::Command> cmd;
  std::unique_ptr<cli::FlagSet> rootFlags;
  std::unique_ptr<cli::FlagSet> stakingGenesisFlags;
  logging::Logger logger;
};

Root& root() {
  static Root r;
  return r;
}

Root& initialized() {
  Root& r = root();
  if (r.cmd == nullptr) {
    errors::Abort("cmd: the root command is used before InitRoot");
  }
  return r;
}

}  // namespace

void InitRoot() {
  Root& r = root();
  r.cmd = std::make_unique<cli::Command>("staking-ledger", "Creates a staking ledger");
  r.cmd->SetVersion(std::string(version::SoftwareVersion));
  r.rootFlags = std::make_unique<cli::FlagSet>("staking-ledger");
  r.stakingGenesisFlags = std::make_unique<cli::FlagSet>("staking_genesis");
  r.logger = logging::GetLogger("cmd/staking-ledger");
}

void RegisterRootFlags() {
  Root& r = initialized();
  r.rootFlags->Var(logging::Level(logging::Level::kInfo), kCfgLogLevel, "log level");
  config::BindFlagSet(*r.rootFlags);
  r.cmd->PersistentFlags().AddFlagSet(*r.rootFlags);
  RegisterStakingGenesisCmd(*r.cmd);
}

void Execute(std::span<const std::string> args) {
  // Flags are the registry's only source, so before the command line is parsed this checks
  // the default; it still guards against a default that is not a level.
  logging::Level level;
  if (Status st = level.Set(config::GetString(kCfgLogLevel)); !st.ok()) {
    EarlyLogAndExit(errors::Wrap(st.error(), "root: failed to set log level"));
  }
  if (Status st = internal::rootCmd().Execute(args, std::cout, std::cerr); !st.ok()) {
    EarlyLogAndExit(st.error());
  }
}

void ExitFailure() {
  // What was written before must not be lost, but nothing is torn down: the process ends here.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(1);
}

void EarlyLogAndExit(const Error& err) {
  std::string text = err.Message() + "\n";
  // Earlier output comes first.
  std::cout.flush();
  std::fflush(nullptr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  ExitFailure();
}

namespace internal {

cli::Command& rootCmd() { return *initialized().cmd; }

cli::FlagSet& stakingGenesisFlags() { return *initialized().stakingGenesisFlags; }

const logging::Logger& logger() { return initialized().logger; }

}  // namespace internal

}  // namespace vorla::cmd
