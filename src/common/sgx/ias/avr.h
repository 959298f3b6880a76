// Attestation verification reports: the attestation service's signed verdict on an enclave
// quote, its status values, the bundle in which node descriptors carry it, and DecodeAVR,
// which verifies a report's signing chain and signature and checks its consistency rules.
#ifndef VORLA_COMMON_SGX_IAS_AVR_H_
#define VORLA_COMMON_SGX_IAS_AVR_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/sgx/ias/quote.h"
#include "common/sgx/ias/trust_roots.h"
#include "platform/encoding/names.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::ias {

inline constexpr errors::Def ErrMalformedSPID{"ias: malformed SPID"};

inline constexpr errors::Def ErrUnexpectedRoot{"ias/avr: unexpected root in certificate chain"};
inline constexpr errors::Def ErrMissingQuoteStatus{"ias/avr: missing isvEnclaveQuoteStatus"};
inline constexpr errors::Def ErrInvalidQuoteBodyLength{
    "ias/avr: invalid isvEnclaveQuoteBody length"};
inline constexpr errors::Def ErrMissingRevocationReason{"ias/avr: missing revocationReason"};
inline constexpr errors::Def ErrUnexpectedRevocationReason{
    "ias/avr: invalid isvEnclaveStatus for revocationReason"};
inline constexpr errors::Def ErrUnexpectedPSEManifestStatus{
    "ias/avr: unexpected pseManifestStatus"};
inline constexpr errors::Def ErrInvalidPSEManifestHashLength{
    "ias/avr: invalid pseManifestHash length"};
inline constexpr errors::Def ErrUnexpectedPlatformInfoBlob{"ias/avr: unexpected platformInfoBlob"};
inline constexpr errors::Def ErrInvalidNonceLength{"ias/avr: invalid nonce length"};
inline constexpr errors::Def ErrInvalidEPIDPseudonymLength{"ias/avr: invalid epidPseudonym length"};

namespace internal {

// NamedValue is a small integer with names from the table `kNames` (encoding::Named<int>).
// `kKind` names it in errors: "ias/avr: invalid <kind>: '<value or text>'".
template <const auto& kNames, const std::string_view& kKind>
class NamedValue {
 public:
  constexpr NamedValue() = default;
  constexpr explicit NamedValue(int v) : v_(v) {}
  constexpr int Value() const { return v_; }

  // MarshalText is the name; a value without one fails.
  Result<std::string> MarshalText() const;
  // UnmarshalText takes exactly a name (case matters), else fails; the value is unchanged on
  // error.
  Status UnmarshalText(std::string_view text);
  // String is the name, or empty.
  std::string String() const;

  friend bool operator==(const NamedValue&, const NamedValue&) = default;

 private:
  int v_ = 0;
};

inline constexpr std::array<encoding::Named<int>, 8> kQuoteStatusNames = {{
    {1, "OK"},
    {2, "SIGNATURE_INVALID"},
    {3, "GROUP_REVOKED"},
    {4, "SIGNATURE_REVOKED"},
    {5, "KEY_REVOKED"},
    {6, "SIGRL_VERSION_MISMATCH"},
    {7, "GROUP_OUT_OF_DATE"},
    {8, "CONFIGURATION_NEEDED"},
}};
inline constexpr std::string_view kQuoteStatusKind = "quote status";

inline constexpr std::array<encoding::Named<int>, 6> kManifestStatusNames = {{
    {0, "OK"},
    {1, "UNKNOWN"},
    {2, "INVALID"},
    {3, "OUT_OF_DATE"},
    {4, "REVOKED"},
    {5, "RL_VERSION_MISMATCH"},
}};
inline constexpr std::string_view kManifestStatusKind = "PSE manifest status";

}  // namespace internal

// ISVEnclaveQuoteStatus is the service's verdict on a quote; 0 means missing. Names:
// "OK" 1, "SIGNATURE_INVALID" 2, "GROUP_REVOKED" 3, "SIGNATURE_REVOKED" 4, "KEY_REVOKED" 5,
// "SIGRL_VERSION_MISMATCH" 6, "GROUP_OUT_OF_DATE" 7, "CONFIGURATION_NEEDED" 8. Errors read
// "ias/avr: invalid quote status: '<value or text>'".
using ISVEnclaveQuoteStatus =
    internal::NamedValue<internal::kQuoteStatusNames, internal::kQuoteStatusKind>;

inline constexpr ISVEnclaveQuoteStatus QuoteOK{1};
inline constexpr ISVEnclaveQuoteStatus QuoteSignatureInvalid{2};
inline constexpr ISVEnclaveQuoteStatus QuoteGroupRevoked{3};
inline constexpr ISVEnclaveQuoteStatus QuoteSignatureRevoked{4};
inline constexpr ISVEnclaveQuoteStatus QuoteKeyRevoked{5};
inline constexpr ISVEnclaveQuoteStatus QuoteSigRLVersionMismatch{6};
inline constexpr ISVEnclaveQuoteStatus QuoteGroupOutOfDate{7};
inline constexpr ISVEnclaveQuoteStatus QuoteConfigurationNeeded{8};

// PSEManifestStatus is the service's verdict on the platform-service manifest. Names: "OK" 0,
// "UNKNOWN" 1, "INVALID" 2, "OUT_OF_DATE" 3, "REVOKED" 4, "RL_VERSION_MISMATCH" 5. Errors read
// "ias/avr: invalid PSE manifest status: '<value or text>'".
using PSEManifestStatus =
    internal::NamedValue<internal::kManifestStatusNames, internal::kManifestStatusKind>;

inline constexpr PSEManifestStatus ManifestOK{0};
inline constexpr PSEManifestStatus ManifestUnknown{1};
inline constexpr PSEManifestStatus ManifestInvalid{2};
inline constexpr PSEManifestStatus ManifestOutOfDate{3};
inline constexpr PSEManifestStatus ManifestRevoked{4};
inline constexpr PSEManifestStatus ManifestRLVersionMismatch{5};

// CRLReason is an RFC 5280 revocation reason code.
enum class CRLReason : int64_t {
  Unspecified = 0,
  KeyCompromise = 1,
  CACompromise = 2,
  AffiliationChanged = 3,
  Superseded = 4,
  CessationOfOperation = 5,
  CertificateHold = 6,
  RemoveFromCRL = 8,
  PrivilegeWithdrawn = 9,
  AACompromise = 10,
};

// String is the RFC 5280 name ("keyCompromise"), or "[unknown reason (N)]".
std::string String(CRLReason r);

// AttestationVerificationReport is the report's JSON body. Members are matched by exact key
// or, failing that, ignoring case; unknown members are ignored and missing ones stay empty.
struct AttestationVerificationReport {
  std::string ID;
  std::string Timestamp;
  int64_t Version = 0;
  ias::ISVEnclaveQuoteStatus ISVEnclaveQuoteStatus;
  fields::Bytes ISVEnclaveQuoteBody;
  std::optional<CRLReason> RevocationReason;
  std::optional<ias::PSEManifestStatus> PSEManifestStatus;
  std::string PSEManifestHash;   // hexadecimal
  std::string PlatformInfoBlob;  // hexadecimal
  std::string Nonce;
  fields::Bytes EPIDPseudonym;

  // Quote parses the quote body (Quote::UnmarshalBinary, whose error is returned).
  Result<ias::Quote> Quote() const;
};

constexpr auto FieldsOf(const AttestationVerificationReport*) {
  using R = AttestationVerificationReport;
  return fields::Table(fields::F("id", &R::ID), fields::F("timestamp", &R::Timestamp),
                       fields::F("version", &R::Version),
                       fields::F("isvEnclaveQuoteStatus", &R::ISVEnclaveQuoteStatus),
                       fields::F("isvEnclaveQuoteBody", &R::ISVEnclaveQuoteBody),
                       fields::F("revocationReason", &R::RevocationReason),
                       fields::F("pseManifestStatus", &R::PSEManifestStatus),
                       fields::F("pseManifestHash", &R::PSEManifestHash),
                       fields::F("platformInfoBlob", &R::PlatformInfoBlob),
                       fields::F("nonce", &R::Nonce),
                       fields::F("epidPseudonym", &R::EPIDPseudonym));
}

// DecodeAVR verifies and reads a report as the service delivers it: the JSON body exactly as
// signed, the Base64 text of its RSA signature and the URL-encoded PEM chain (the signing
// certificate, then the root), at time `at` against `roots`. It fails with the first broken
// rule, in this order: the chain text ("ias/avr: failed to decode certificate chain: ...",
// "ias/avr: invalid PEM block type: '<type>'", "ias/avr: failed to parse certificate: ...",
// "ias/avr: unexpected certificate chain length: N"), the chain ("ias/avr: failed to verify
// certificate chain: ...", ErrUnexpectedRoot), the signature ("ias/avr: failed to decode
// signature: ...", "ias/avr: failed to verify AVR signature: ..."), the JSON ("ias/avr:
// failed to parse JSON: ...") and then the report's own rules (see the Err... values above,
// and "ias/avr: invalid timestamp: ...", "ias/avr: malformed quote: ...", "ias/avr: invalid
// quote: ...", "ias/avr: failed to decode pseManifestHash: ...", "ias/avr: failed to decode
// platformInfoBlob: ..."). A status other than OK is not an error.
Result<AttestationVerificationReport> DecodeAVR(std::span<const uint8_t> body,
                                                std::span<const uint8_t> encodedSignature,
                                                std::span<const uint8_t> encodedCertChain,
                                                const CertPool& roots, std::chrono::sys_seconds at);

// AVRBundle is a report as a node descriptor carries it. CBOR keys in canonical order:
// "body", "signature", "certificate_chain".
struct AVRBundle {
  fields::Bytes Body;              // the JSON body exactly as signed
  fields::Bytes CertificateChain;  // URL-encoded PEM
  fields::Bytes Signature;         // Base64 text

  // Open is DecodeAVR of the three fields.
  Result<AttestationVerificationReport> Open(const CertPool& roots,
                                             std::chrono::sys_seconds at) const;
};

constexpr auto FieldsOf(const AVRBundle*) {
  return fields::Table(fields::F("body", &AVRBundle::Body),
                       fields::F("certificate_chain", &AVRBundle::CertificateChain),
                       fields::F("signature", &AVRBundle::Signature));
}

}  // namespace vorla::ias

#endif  // VORLA_COMMON_SGX_IAS_AVR_H_
