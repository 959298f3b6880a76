// The program's root command `staking-ledger`: its start-up registration, the hand-over of
// the command line to the command tree, and the one way start-up and command failures end
// the process.
#ifndef VORLA_CMD_ROOT_H_
#define VORLA_CMD_ROOT_H_

#include <span>
#include <string>

#include "cmd/execute.h"
#include "common/logging/logging.h"
#include "platform/cli/command.h"
#include "platform/cli/flag.h"
#include "platform/errors/errors.h"

namespace vorla::cmd {

// InitRoot creates the root command with the software version as its version text, the empty
// root and staking-genesis flag sets, and the command logger. Runs once at start.
void InitRoot();

// RegisterRootFlags registers the persistent root flag `log.level` (default INFO), binds it to
// the configuration registry in place of any earlier binding of the key, and registers the
// `staking_genesis` command. Runs once at start, after InitRoot and after the common flag sets
// are bound.
void RegisterRootFlags();

// Execute checks the configured log level and runs the command tree over `args` (the process
// arguments without the program name). It returns only on success; every failure ends the
// process through EarlyLogAndExit.
void Execute(std::span<const std::string> args);

namespace internal {
// The process-wide parts of the root, valid after InitRoot; they abort before it.
cli::Command& rootCmd();
cli::FlagSet& stakingGenesisFlags();
const logging::Logger& logger();
}  // namespace internal

}  // namespace vorla::cmd

#endif  // VORLA_CMD_ROOT_H_
