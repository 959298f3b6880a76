/*
 * Turns an attestation verification report, its signature and its certificate chain into a short
 * list of figures, and puts that check on the command line as `avr`. AvrReport does the work:
 * ias::DecodeAVR verifies the three inputs together, and the figures are read from what it
 * returns. CheckAvr renders them as text for a caller that holds the inputs already, while the
 * command's action reads them from files, supplies Intel's roots and leaves the output to
 * FinishCheck. The enclave-signer blacklist is shared state that the action builds before
 * decoding; AvrReport and CheckAvr leave it to their caller.
 */
#include "cmd/check_avr.h"

#include <memory>
#include <span>
#include <utility>

#include "cmd/execute.h"
#include "cmd/report.h"
#include "common/sgx/ias/avr.h"
#include "common/sgx/ias/trust_roots.h"
#include "common/sgx/sgx.h"
#include "platform/encoding/datetime.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoBody{"must set the report body file with --body"};
inline constexpr errors::Def errNoSignature{"must set the report signature file with --signature"};
inline constexpr errors::Def errOutsideYears{"time is outside the years 0 to 9999 in UTC"};
inline constexpr errors::Def errNoCertificates{
    "must set the signing certificate chain file with --certificates"};

constexpr std::string_view kAvrDescription =
    "Checks an attestation verification report\n"
    "\n"
    "        Verifies the report's signing chain against Intel's root at the given time, its\n"
    "        signature and its rules. The signature and the chain are given as the attestation\n"
    "        service sends them in its response headers. On success prints ok, the quote\n"
    "        status and the enclave's identity";

// The result is a view into `s`, so the text behind it must outlive it. For " ab\n" the first kept
// index is 1 and the last is 2, which gives the length 2 - 1 + 1 = 2.
std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) {
    // Without this return, a blank input would pass npos to substr, which throws.
    return {};
  }
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// outsideValidity says when the chain was checked, and how to check it at another time: the
// service's signing certificate has expired, so most real reports verify only as of their
// own time.
std::string outsideValidity(std::chrono::sys_seconds at) {
  return "checked at " + encoding::FormatRFC3339(at) +
         "; --at TIME checks as of another time, such as the report's timestamp";
}

}  // namespace

// An unset time gives empty text rather than the current time, which is only picked when the
// action runs.
std::string CheckTime::String() const {
  return at_.has_value() ? encoding::FormatRFC3339(*at_) : std::string();
}

Status CheckTime::Set(std::string_view text) {
  VORLA_ASSIGN_OR_RETURN(const encoding::DateTime t, encoding::ParseRFC3339(text));
  // Certificates hold their times in four-digit years: OpenSSL reads a time outside them as a
  // certificate's format error.
  const std::chrono::year y =
      std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t.Seconds)).year();
  // The year is taken in UTC, after the zone is applied: 9999-12-31T23:30:00-01:00 has a
  // four-digit year as written but falls in the year 10000, and is refused.
  if (y < std::chrono::year(0) || y > std::chrono::year(9999)) {
    return errOutsideYears;
  }
  // Assigned only once the text has passed both checks, so a refused text leaves the earlier value
  // in place.
  at_ = t.Seconds;
  return errors::Ok();
}

Result<Report> AvrReport(std::string_view body, std::string_view signature,
                         std::string_view certificates, const ias::CertPool& roots,
                         std::chrono::sys_seconds at) {
  // The body goes in untrimmed because the signature covers its exact bytes: dropping even a final
  // line feed would make a good signature fail.
  VORLA_ASSIGN_OR_RETURN(const ias::AttestationVerificationReport r,
                         ias::DecodeAVR(bytesOf(body), bytesOf(trimSpace(signature)),
                                        bytesOf(trimSpace(certificates)), roots, at));
  Report report;
  report.Figures.push_back(
      {.Key = "status", .Value = r.ISVEnclaveQuoteStatus.String(), .Number = false});
  // A report may come without a quote; its status is then the only figure.
  if (!r.ISVEnclaveQuoteBody.empty()) {
    // Decoding has parsed the quote already, so this cannot fail.
    VORLA_ASSIGN_OR_RETURN(const ias::Quote q, r.Quote());
    const bool debug = q.Report.Attributes.Flags.Contains(ias::AttributeDebug);
    report.Figures.insert(
        report.Figures.end(),
        {{.Key = "mrenclave", .Value = q.Report.MRENCLAVE.String(), .Number = false},
         {.Key = "mrsigner", .Value = q.Report.MRSIGNER.String(), .Number = false},
         {.Key = "isv_prod_id", .Value = std::to_string(q.Report.ISVProdID), .Number = true},
         {.Key = "isv_svn", .Value = std::to_string(q.Report.ISVSVN), .Number = true},
         {.Key = "debug", .Value = debug ? "true" : "false", .Number = true}});
  }
  return report;
}

Result<std::string> CheckAvr(std::string_view body, std::string_view signature,
                             std::string_view certificates, const ias::CertPool& roots,
                             std::chrono::sys_seconds at) {
  VORLA_ASSIGN_OR_RETURN(const Report report, AvrReport(body, signature, certificates, roots, at));
  return TextOf(report);
}

void RegisterAvrCheckCmd(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>("avr", "Checks an attestation verification report");
  cmd->SetLong(std::string(kAvrDescription));
  cli::FlagSet& flags = cmd->Flags();
  cli::StringValue& body = flags.String("body", "", "the report body file, exactly as signed");
  cli::StringValue& signature = flags.String("signature", "", "the report signature file, Base64");
  cli::StringValue& certificates =
      flags.String("certificates", "", "the signing certificate chain file, URL-encoded PEM");
  CheckTime& at = flags.Var(
      CheckTime(), "at", "the verification time, RFC 3339, in the years 0 to 9999 (default now)");
  cli::BoolValue& allowTestKeys =
      flags.Bool("debug.allow_test_keys", false, "Allow test keys (UNSAFE)");
  Format& format = AddFormatFlag(*cmd);
  // The action runs after this function has returned. Capturing by reference works because each
  // captured name is itself a reference to a value that the flag calls handed out; a plain local
  // captured this way would dangle.
  cmd->SetAction([&](cli::Command&, std::span<const std::string>) {
    FinishCheck(
        [&]() -> Result<Report> {
          // Missing flags are reported before a file is opened, and in a fixed order, so with none
          // set the error names --body.
          if (body.String().empty()) {
            return errNoBody;
          }
          if (signature.String().empty()) {
            return errNoSignature;
          }
          if (certificates.String().empty()) {
            return errNoCertificates;
          }
          // The time is fixed once, so the hint on a failure names the very time the chain was
          // checked at. The clock is rounded down to whole seconds to match the flag's type.
          const std::chrono::sys_seconds when = at.Get().value_or(
              std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
          // Must come before AvrReport, since decoding refuses a quote whose MRSIGNER is on the
          // blacklist.
          sgx::BuildMrSignerBlacklist(allowTestKeys.Get());
          VORLA_ASSIGN_OR_RETURN(const std::string bodyText, ReadDocument(body.String()));
          VORLA_ASSIGN_OR_RETURN(const std::string signatureText, ReadDocument(signature.String()));
          VORLA_ASSIGN_OR_RETURN(const std::string certificatesText,
                                 ReadDocument(certificates.String()));
          Result<Report> report =
              AvrReport(bodyText, signatureText, certificatesText, ias::IntelTrustRoots(), when);
          // Only these two errors depend on the time chosen, so only they become a failed report
          // with the hint about --at; others are returned unchanged.
          if (!report.ok() && (errors::Is(report.error(), ias::ErrCertificateExpired) ||
                               errors::Is(report.error(), ias::ErrCertificateNotYetValid))) {
            Report failed;
            failed.Failures.push_back(FailureOf(report.error(), outsideValidity(when)));
            return failed;
          }
          return report;
        }(),
        format);
    return errors::Ok();
  });
  // Moving the pointer leaves the Command itself where it is, so the references the action holds
  // stay good.
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
