// The common initialisation every node command runs before its work: the data directory,
// logging as configured, and the process-wide blacklists of test keys.
#ifndef VORLA_VORLA_NODE_CMD_COMMON_COMMON_H_
#define VORLA_VORLA_NODE_CMD_COMMON_COMMON_H_

#include <string>
#include <string_view>

#include "common/logging/logging.h"
#include "platform/errors/errors.h"

namespace vorla::cmdcommon {

// Init checks or creates the data directory (key datadir; none when empty), initialises
// logging from the log.* keys, and builds the public-key and enclave-signer blacklists, in
// that order, stopping at the first error; then it logs "common initialization complete" at
// debug level. Runs once per process, after the command line is parsed: a second call fails
// with "logging: already initialized".
Status Init();

namespace internal {

// initDataDir applies common::Mkdir to the data directory, if one is configured.
Status initDataDir();

// initLogging reads log.file, log.level and log.format and initialises logging. log.level is
// a level name, or else a map of module-name prefixes to level names whose default level is
// read from log.level.default. log.file, when set, is opened for appending (created with mode
// 0600) below the data directory unless it is absolute, and stays open until the process ends;
// otherwise records go to standard output.
Status initLogging();

// initPublicKeyBlacklist builds both blacklists; test keys stay off them only when
// debug.dont_blame_vorla and debug.allow_test_keys are both true. It never fails.
Status initPublicKeyBlacklist();

// normalizePath returns `path` unchanged when it is absolute, else the data directory joined
// with it and cleaned textually ("." and ".." resolved, separators collapsed, no trailing
// separator).
std::string normalizePath(std::string_view path);

// rootLog is the logger of the module "vorla-node", taken by RegisterFlags.
logging::Logger& rootLog();

// Test-only: ResetForTest returns logging to its state before initialisation and takes the
// "vorla-node" logger again, so that the next Init binds it.
void ResetForTest();

}  // namespace internal
}  // namespace vorla::cmdcommon

#endif  // VORLA_VORLA_NODE_CMD_COMMON_COMMON_H_
