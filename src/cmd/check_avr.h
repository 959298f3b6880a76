// The check `staking-ledger-check avr`: an enclave's attestation verification report, as the
// attestation service delivers it, verified against Intel's built-in root.
#ifndef VORLA_CMD_CHECK_AVR_H_
#define VORLA_CMD_CHECK_AVR_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/report.h"
#include "common/sgx/ias/trust_roots.h"
#include "platform/cli/command.h"
#include "platform/errors/errors.h"

namespace vorla::cmd {

// CheckTime is the value of the flag --at: an RFC 3339 time with a zone, within the years 0 to
// 9999 in UTC; unset means now.
class CheckTime {
 public:
  std::optional<std::chrono::sys_seconds> Get() const { return at_; }
  std::string String() const;
  Status Set(std::string_view text);
  std::string Type() const { return "time"; }

 private:
  std::optional<std::chrono::sys_seconds> at_;
};

// AvrReport is CheckAvr's report: the figures status, then with a quote mrenclave, mrsigner,
// isv_prod_id, isv_svn and debug.
Result<Report> AvrReport(std::string_view body, std::string_view signature,
                         std::string_view certificates, const ias::CertPool& roots,
                         std::chrono::sys_seconds at);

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
// --certificates, --at, --debug.allow_test_keys and --format under `parent`; it checks against
// the built-in Intel root, with the enclave-signer blacklist built as --debug.allow_test_keys
// says. A chain that is not valid at the time checked has a hint naming that time and --at.
// Runs once at start.
void RegisterAvrCheckCmd(cli::Command& parent);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_CHECK_AVR_H_
