#include "cmd/check_avr.h"

#include <memory>
#include <span>
#include <utility>

#include "cmd/execute.h"
#include "common/sgx/ias/avr.h"
#include "common/sgx/sgx.h"
#include "platform/encoding/datetime.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoBody{"must set the report body file with --body"};
inline constexpr errors::Def errNoSignature{"must set the report signature file with --signature"};
inline constexpr errors::Def errNoCertificates{
    "must set the signing certificate chain file with --certificates"};

constexpr std::string_view kLongDescription =
    "Checks an attestation verification report\n"
    "\n"
    "        Verifies the report's signing chain against Intel's root at the given time, its\n"
    "        signature and its rules. The signature and the chain are given as the attestation\n"
    "        service sends them in its response headers. On success prints ok, the quote\n"
    "        status and the enclave's identity";

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) {
    return {};
  }
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

Result<std::string> CheckAvr(std::string_view body, std::string_view signature,
                             std::string_view certificates, const ias::CertPool& roots,
                             std::chrono::sys_seconds at) {
  VORLA_ASSIGN_OR_RETURN(const ias::AttestationVerificationReport r,
                         ias::DecodeAVR(bytesOf(body), bytesOf(trimSpace(signature)),
                                        bytesOf(trimSpace(certificates)), roots, at));
  std::string report = "ok\nstatus: " + r.ISVEnclaveQuoteStatus.String() + "\n";
  if (!r.ISVEnclaveQuoteBody.empty()) {
    // Decoding has parsed the quote already, so this cannot fail.
    VORLA_ASSIGN_OR_RETURN(const ias::Quote q, r.Quote());
    report.append("mrenclave: ")
        .append(q.Report.MRENCLAVE.String())
        .append("\nmrsigner: ")
        .append(q.Report.MRSIGNER.String())
        .append("\nisv_prod_id: ")
        .append(std::to_string(q.Report.ISVProdID))
        .append("\nisv_svn: ")
        .append(std::to_string(q.Report.ISVSVN))
        .append("\ndebug: ")
        .append(q.Report.Attributes.Flags.Contains(ias::AttributeDebug) ? "true" : "false")
        .append("\n");
  }
  return report;
}

void RegisterAvrCheckCmd(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>("avr", "Checks an attestation verification report");
  cmd->SetLong(std::string(kLongDescription));
  cli::FlagSet& flags = cmd->Flags();
  cli::StringValue& body = flags.String("body", "", "the report body file, exactly as signed");
  cli::StringValue& signature = flags.String("signature", "", "the report signature file, Base64");
  cli::StringValue& certificates =
      flags.String("certificates", "", "the signing certificate chain file, URL-encoded PEM");
  cli::StringValue& at = flags.String("at", "", "the verification time, RFC 3339 (default now)");
  cli::BoolValue& allowTestKeys =
      flags.Bool("debug.allow_test_keys", false, "Allow test keys (UNSAFE)");
  cmd->SetAction([&](cli::Command&, std::span<const std::string>) {
    if (body.String().empty()) {
      EarlyLogAndExit(errNoBody);
    }
    if (signature.String().empty()) {
      EarlyLogAndExit(errNoSignature);
    }
    if (certificates.String().empty()) {
      EarlyLogAndExit(errNoCertificates);
    }
    std::chrono::sys_seconds when =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (!at.String().empty()) {
      Result<encoding::DateTime> t = encoding::ParseRFC3339(at.String());
      if (!t.ok()) {
        EarlyLogAndExit(errors::Wrap(t.error(), "invalid --at"));
      }
      when = t->Seconds;
    }
    sgx::BuildMrSignerBlacklist(allowTestKeys.Get());
    const std::string bodyText = ReadFileOrExit(body.String());
    const std::string signatureText = ReadFileOrExit(signature.String());
    const std::string certificatesText = ReadFileOrExit(certificates.String());
    PrintReportOrExit(
        CheckAvr(bodyText, signatureText, certificatesText, ias::IntelTrustRoots(), when));
    return errors::Ok();
  });
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
