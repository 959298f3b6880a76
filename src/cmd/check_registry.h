// The check `staking-ledger-check registry`: a registry genesis document and its sanity checks.
#ifndef VORLA_CMD_CHECK_REGISTRY_H_
#define VORLA_CMD_CHECK_REGISTRY_H_

#include <string>
#include <string_view>

#include "cmd/report.h"
#include "platform/cli/command.h"
#include "platform/errors/errors.h"
namespace vorla::registry {
struct Genesis;
}  // namespace vorla::registry

namespace vorla::cmd {

// RegistryReport reads `document` with the JSON reader as a registry genesis document and
// checks it: every member the document's schema does not know is a failure (a warning with
// `allowUnknown`), and with none the sanity check runs. A passing report has the figures
// entities (distinct entity keys), runtimes and nodes. The error is the reader's or the
// check's. The blacklists must be built and the registry's start-up registrations made. The
// envelopes are opened on up to `threads` threads. On success `read`, when given, receives the
// document.
Result<Report> RegistryReport(std::string_view document, bool allowUnknown, unsigned threads,
                              registry::Genesis* read = nullptr);

// CheckRegistry reads `document` with the JSON reader as a registry genesis document, runs its
// sanity check and returns the report of a pass: the lines "ok", "entities: <distinct entity
// keys>", "runtimes: <runtimes>" and "nodes: <nodes>", each ending in a line feed, as
// RegistryReport with unknown members allowed. The error
// is the reader's or the check's. The blacklists must be built and the registry's start-up
// registrations made. On success `read`, when given, receives the document.
Result<std::string> CheckRegistry(std::string_view document, unsigned threads,
                                  registry::Genesis* read = nullptr);

// RegisterRegistryCheckCmd adds the sub-command `registry` with its flags --genesis,
// --debug.dont_blame_vorla (bound to the configuration key the check reads) and
// --debug.allow_test_keys, --allow-unknown and --format under `parent`. The action builds the
// public-key and enclave-signer blacklists, with test keys allowed when the last flag is given.
// Runs once at start.
void RegisterRegistryCheckCmd(cli::Command& parent);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_CHECK_REGISTRY_H_
