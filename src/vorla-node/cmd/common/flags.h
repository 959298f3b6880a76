// The command-line flag sets shared by the node's commands and the common ones read by Init
// (logging, data directory, debugging options). All are registered and bound to the
// configuration registry at start; a command accepts a set's flags only by attaching it, so a
// set attached nowhere still gives every key it holds a default.
#ifndef VORLA_VORLA_NODE_CMD_COMMON_FLAGS_H_
#define VORLA_VORLA_NODE_CMD_COMMON_FLAGS_H_

#include <string_view>

#include "platform/cli/flag.h"

namespace vorla::cmdcommon {

// Keys of the shared flag sets.
inline constexpr std::string_view kCfgVerbose = "verbose";
inline constexpr std::string_view kCfgForce = "force";
inline constexpr std::string_view kCfgRetries = "retries";
inline constexpr std::string_view kCfgConsensusValidator = "consensus.validator";
inline constexpr std::string_view kCfgDebugTestEntity = "debug.test_entity";
inline constexpr std::string_view kCfgSigner = "signer";
inline constexpr std::string_view kCfgSignerDir = "signer.dir";
inline constexpr std::string_view kCfgSignerLedgerAddress = "signer.ledger.address";
inline constexpr std::string_view kCfgSignerLedgerIndex = "signer.ledger.index";
inline constexpr std::string_view kCfgGenesisFile = "genesis.file";
inline constexpr std::string_view kCfgDebugDontBlameVorla = "debug.dont_blame_vorla";
inline constexpr std::string_view kCfgDryRun = "dry_run";

// Keys of the common flag sets.
inline constexpr std::string_view kCfgLogFile = "log.file";
inline constexpr std::string_view kCfgLogFormat = "log.format";
inline constexpr std::string_view kCfgLogLevel = "log.level";
inline constexpr std::string_view kCfgDebugAllowTestKeys = "debug.allow_test_keys";
inline constexpr std::string_view kCfgConfigFile = "config";
inline constexpr std::string_view kCfgDataDir = "datadir";

// RegisterFlags creates the nine shared flag sets and binds them, then the common sets
// (logging, debug.allow_test_keys, RootFlags) and binds them, takes the "vorla-node" logger,
// and finally adds the logging set, debug.allow_test_keys and debug.dont_blame_vorla to
// RootFlags. log.level is bound here with default WARN; a later binding of the key replaces
// this one. Runs once at start, before the tool's own flags; a second call aborts.
void RegisterFlags();

// The shared flag sets. Each aborts before RegisterFlags.
cli::FlagSet& VerboseFlags();             // verbose (-v)
cli::FlagSet& ForceFlags();               // force
cli::FlagSet& RetriesFlags();             // retries
cli::FlagSet& ConsensusValidatorFlag();   // consensus.validator
cli::FlagSet& DebugTestEntityFlags();     // debug.test_entity (hidden)
cli::FlagSet& SignerFlags();              // signer (-s), signer.dir, signer.ledger.address, .index
cli::FlagSet& GenesisFileFlags();         // genesis.file (-g)
cli::FlagSet& DebugDontBlameVorlaFlag();  // debug.dont_blame_vorla (hidden)
cli::FlagSet& DryRunFlag();               // dry_run (-n)

// RootFlags holds config and datadir, then the flags of the logging set (log.file,
// log.format, log.level), debug.allow_test_keys and debug.dont_blame_vorla, so that a node
// command can attach them all at once. Aborts before RegisterFlags.
cli::FlagSet& RootFlags();

}  // namespace vorla::cmdcommon

#endif  // VORLA_VORLA_NODE_CMD_COMMON_FLAGS_H_
