// The root command of `staking-ledger-check`, the program that checks what operators built
// with the system's own sanity checks. Each check is a sub-command in a file of its own that
// adds itself under the root; the program entry registers them in turn.
#ifndef VORLA_CMD_CHECK_ROOT_H_
#define VORLA_CMD_CHECK_ROOT_H_

#include <span>
#include <string>

#include "platform/cli/command.h"

namespace vorla::cmd {

// InitCheckRoot creates the root command with the software version as its version text and
// the persistent flag `log.level` (default INFO), bound to the configuration registry. Runs
// once at start, before any check registers.
void InitCheckRoot();

// checkRootCmd is the root command, under which each check adds its sub-command. Aborts
// before InitCheckRoot.
cli::Command& checkRootCmd();

// ExecuteCheck runs the command tree over `args` (the process arguments without the program
// name), as the tool's Execute does, except that no command of the tree but `help` takes
// positional arguments.
void ExecuteCheck(std::span<const std::string> args);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_CHECK_ROOT_H_
