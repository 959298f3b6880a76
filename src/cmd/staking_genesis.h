// The `staking_genesis` command: builds the staking ledger of a genesis document from a
// directory of entity packages.
#ifndef VORLA_CMD_STAKING_GENESIS_H_
#define VORLA_CMD_STAKING_GENESIS_H_

#include "platform/cli/command.h"

namespace vorla::cmd {

// RegisterStakingGenesisCmd registers the command's nine flags, binds them to the
// configuration registry and adds the command under `parent`. Runs once at start.
void RegisterStakingGenesisCmd(cli::Command& parent);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_STAKING_GENESIS_H_
