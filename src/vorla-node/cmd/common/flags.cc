/*
 * Builds the node's shared command-line flag sets once at start and hands out references to them.
 * RegisterFlags fills a single process-wide FlagSets, binds its sets to the configuration registry
 * and then composes the root set from flags that are already bound. The accessors go through one
 * helper that aborts if registration has not run, so start-up must call RegisterFlags before a
 * command attaches a set.
 */
#include "vorla-node/cmd/common/flags.h"

#include <memory>

#include "common/logging/logging.h"
#include "platform/config/config.h"
#include "platform/errors/errors.h"
#include "vorla-node/cmd/common/common.h"

namespace vorla::cmdcommon {
namespace {

// Owns the sets for the life of the process. The accessors return references into this object, so
// a command that changes a set changes it for the other users too.
struct FlagSets {
  bool registered = false;
  cli::FlagSet verbose;
  cli::FlagSet force;
  cli::FlagSet retries;
  cli::FlagSet consensusValidator;
  cli::FlagSet debugTestEntity;
  cli::FlagSet signer;
  cli::FlagSet genesisFile;
  cli::FlagSet debugDontBlameVorla;
  cli::FlagSet dryRun;

  cli::FlagSet logging;
  cli::FlagSet debugAllowTestKeys;
  cli::FlagSet root;
  // The value of config; nothing in this tool reads a configuration file.
  const cli::StringValue* cfgFile = nullptr;
};

// A function-local static is built on the first call, so the sets do not depend on the order in
// which globals of other source files are initialised.
FlagSets& sets() {
  static FlagSets s;
  return s;
}

// The pointer to member picks the set, which keeps the registration check in one place for the
// accessors below.
cli::FlagSet& registered(cli::FlagSet FlagSets::*set) {
  FlagSets& s = sets();
  if (!s.registered) {
    errors::Abort("common: flag sets used before RegisterFlags");
  }
  return s.*set;
}

// Format and level are typed values, and the value passed in is also the default, so an unset
// log.level reads as WARN.
void initLoggingFlags(cli::FlagSet& fs) {
  fs.String(kCfgLogFile, "", "log file");
  fs.Var(logging::Format(logging::Format::kLogfmt), kCfgLogFormat, "log format");
  fs.Var(logging::Level(logging::Level::kWarn), kCfgLogLevel, "log level");
  config::BindFlagSet(fs);
}

}  // namespace

void RegisterFlags() {
  FlagSets& s = sets();
  if (s.registered) {
    errors::Abort("common: flag sets registered twice");
  }
  // Set before the first flag is defined, so a repeated call stops at the check above and never
  // defines a flag twice in one set.
  s.registered = true;

  s.verbose.Bool(kCfgVerbose, false, "verbose output", 'v');
  s.force.Bool(kCfgForce, false, "force");
  s.retries.Int(kCfgRetries, 0, "retries (-1 = forever)");
  s.consensusValidator.Bool(kCfgConsensusValidator, false, "node is a consensus validator");
  s.debugTestEntity.Bool(kCfgDebugTestEntity, false, "use the test entity (UNSAFE)");
  s.debugTestEntity.MarkHidden(kCfgDebugTestEntity);
  s.signer.String(kCfgSigner, "file", "signer backend [file, ledger]", 's');
  s.signer.String(kCfgSignerDir, "",
                  "path to directory containing the entity files. If file signer backend is "
                  "being used, the directory must also contain the private key. If blank, "
                  "defaults to the working directory.");
  s.signer.String(kCfgSignerLedgerAddress, "",
                  "Ledger signer: select Ledger device based on this specified address. If "
                  "blank, any available Ledger device will be connected to.");
  s.signer.Uint32(kCfgSignerLedgerIndex, 0,
                  "Ledger signer: address index used to derive address on Ledger device");
  s.genesisFile.String(kCfgGenesisFile, "genesis.json", "path to genesis file", 'g');
  s.debugDontBlameVorla.Bool(kCfgDebugDontBlameVorla, false,
                             "Enable debug/unsafe/insecure options");
  s.debugDontBlameVorla.MarkHidden(kCfgDebugDontBlameVorla);
  s.dryRun.Bool(kCfgDryRun, false, "don't actually do anything, just show what will be done", 'n');
  // Binding comes after the sets have their flags. The logging, test-key and root sets are not in
  // this list because they are bound separately below.
  for (const cli::FlagSet* fs :
       {&s.verbose, &s.force, &s.retries, &s.debugTestEntity, &s.signer, &s.genesisFile,
        &s.consensusValidator, &s.debugDontBlameVorla, &s.dryRun}) {
    config::BindFlagSet(*fs);
  }

  internal::rootLog() = logging::GetLogger("vorla-node");
  initLoggingFlags(s.logging);

  s.debugAllowTestKeys.Bool(kCfgDebugAllowTestKeys, false, "Allow test keys (UNSAFE)");
  s.debugAllowTestKeys.MarkHidden(kCfgDebugAllowTestKeys);
  config::BindFlagSet(s.debugAllowTestKeys);

  s.cfgFile = &s.root.String(kCfgConfigFile, "", "config file");
  s.root.String(kCfgDataDir, "", "data directory");
  // Bound while it holds only config and datadir. The flags added next were bound through their
  // own sets, and adding them shares the same flag objects.
  config::BindFlagSet(s.root);

  s.root.AddFlagSet(s.logging);
  s.root.AddFlagSet(s.debugAllowTestKeys);
  s.root.AddFlagSet(s.debugDontBlameVorla);
}

cli::FlagSet& VerboseFlags() { return registered(&FlagSets::verbose); }
cli::FlagSet& ForceFlags() { return registered(&FlagSets::force); }
cli::FlagSet& RetriesFlags() { return registered(&FlagSets::retries); }
cli::FlagSet& ConsensusValidatorFlag() { return registered(&FlagSets::consensusValidator); }
cli::FlagSet& DebugTestEntityFlags() { return registered(&FlagSets::debugTestEntity); }
cli::FlagSet& SignerFlags() { return registered(&FlagSets::signer); }
cli::FlagSet& GenesisFileFlags() { return registered(&FlagSets::genesisFile); }
cli::FlagSet& DebugDontBlameVorlaFlag() { return registered(&FlagSets::debugDontBlameVorla); }
cli::FlagSet& DryRunFlag() { return registered(&FlagSets::dryRun); }
cli::FlagSet& RootFlags() { return registered(&FlagSets::root); }

}  // namespace vorla::cmdcommon
