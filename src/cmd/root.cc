/*
 * Keeps the root command, its two flag sets and its logger in one process-wide object and hands
 * out references to them. InitRoot fills that object and has to run first: RegisterRootFlags,
 * Execute and the accessors in internal go through initialized, which aborts while the command is
 * null.
 */
#include "cmd/root.h"

#include <memory>

#include "cmd/staking_genesis.h"
#include "common/version/version.h"

namespace vorla::cmd {
namespace {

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
  // A second call would destroy the earlier command and flag sets, and references already handed
  // out would dangle.
  r.cmd = std::make_unique<cli::Command>("staking-ledger", "Creates a staking ledger");
  r.cmd->SetVersion(std::string(version::SoftwareVersion));
  r.rootFlags = std::make_unique<cli::FlagSet>("staking-ledger");
  r.stakingGenesisFlags = std::make_unique<cli::FlagSet>("staking_genesis");
  r.logger = logging::GetLogger("cmd/staking-ledger");
}

void RegisterRootFlags() {
  Root& r = initialized();
  RegisterLogLevelFlag(*r.rootFlags, *r.cmd);
  RegisterStakingGenesisCmd(*r.cmd);
}

void Execute(std::span<const std::string> args) { ExecuteTree(internal::rootCmd(), args); }

namespace internal {

cli::Command& rootCmd() { return *initialized().cmd; }

cli::FlagSet& stakingGenesisFlags() { return *initialized().stakingGenesisFlags; }

const logging::Logger& logger() { return initialized().logger; }

}  // namespace internal

}  // namespace vorla::cmd
