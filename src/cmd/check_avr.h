// The check `staking-ledger-check avr`: an enclave's attestation verification report, as the
// attestation service delivers it, verified against Intel's built-in root.
#ifndef VORLA_CMD_CHECK_AVR_H_
#define VORLA_CMD_CHECK_AVR_H_

#include <chrono>
#include <string>
#include <string_view>

#include "common/sgx/ias/trust_roots.h"
#include "platform/cli/command.h"
#include "platform/errors/errors.h"

namespace vorla::cmd {

// CheckAvr runs DecodeAVR against `roots` at `at` over `body` exactly as given, the
// Base64 `signature` and the URL-encoded PEM `certificates` (white space around these two is
// trimmed), and returns the report of a pass: "ok" and "status: <name>", then, when the
// report carries a quote body, "mrenclave: <hex>", "mrsigner: <hex>", "isv_prod_id: <n>",
// "isv_svn: <n>" and "debug: <true|false>", each line ending in a line feed. The error is
// DecodeAVR's.
Result<std::string> CheckAvr(std::string_view body, std::string_view signature,
                             std::string_view certificates, const ias::CertPool& roots,
                             std::chrono::sys_seconds at);

// RegisterAvrCheckCmd adds the sub-command `avr` with its flags --body, --signature,
// --certificates, --at and --debug.allow_test_keys under `parent`; it checks against the
// built-in Intel root, with the enclave-signer blacklist built as the last flag says. Runs
// once at start.
void RegisterAvrCheckCmd(cli::Command& parent);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_CHECK_AVR_H_
