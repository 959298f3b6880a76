/*
 * Turns a signed attestation report into an AttestationVerificationReport, or fails at the first
 * check that does not hold. DecodeAVR unpacks the certificate chain, verifies its first
 * certificate against the caller's roots at a given time, and uses that certificate's key to check
 * the signature over the body. Only then is the body parsed as JSON and passed to validate, which
 * checks the fields against each other. The NamedValue methods convert status values to and from
 * their names and reject those without one.
 */
#include "common/sgx/ias/avr.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "common/pem/pem.h"
#include "common/sgx/ias/x509.h"
#include "platform/digest/digest.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/datetime.h"
#include "platform/encoding/hex.h"
#include "platform/encoding/url.h"
#include "platform/json/json.h"

namespace vorla::ias {
namespace {

// This size is in decoded bytes, so the hash takes 64 hex characters in the report; the other two
// limits are compared with the fields as they are held.
constexpr size_t kPSEManifestHashSize = 32;
constexpr size_t kMaxNonceLength = 32;
constexpr size_t kEPIDPseudonymSize = 128;

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// verifySignature checks an RSA PKCS #1 v1.5 signature with SHA-256 of `body` by the key of
// `cert`. OpenSSL's reasons for a mismatch vary with how the signature is wrong, so a mismatch
// has one text of its own.
Status verifySignature(X509* cert, std::span<const uint8_t> body, std::span<const uint8_t> sig) {
  // The key is borrowed from `cert` and must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    // OpenSSL keeps its errors in a per-thread queue; an entry left behind could be reported as
    // the cause of a later, unrelated failure.
    ERR_clear_error();
    return errors::New("signing certificate does not hold an RSA key");
  }
  const std::array<uint8_t, 32> digest = digest::Sum256({body});
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  // Padding and digest can be set only after the init call, which the short-circuit order ensures.
  // Both are fixed here and not taken from the certificate.
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
    return TakeOpenSSLError("cannot verify with the signing key");
  }
  // This call takes the finished digest, not the message. It returns 1 only for a match; 0 and
  // negative results both count as a mismatch below.
  const int ok = EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size());
  ERR_clear_error();
  if (ok != 1) {
    return errors::New("RSA signature mismatch");
  }
  return errors::Ok();
}

bool isOneOf(ISVEnclaveQuoteStatus s, std::initializer_list<ISVEnclaveQuoteStatus> set) {
  for (ISVEnclaveQuoteStatus x : set) {
    if (s == x) {
      return true;
    }
  }
  return false;
}

// Checks run in a fixed order and stop at the first failure, which decides the error for a report
// with several problems.
Status validate(const AttestationVerificationReport& r) {
  VORLA_TRY(encoding::ParseDateTime(r.Timestamp), "ias/avr: invalid timestamp");
  const ISVEnclaveQuoteStatus status = r.ISVEnclaveQuoteStatus;
  // The value 0 stands for a status that was not given, so no real status may be numbered 0.
  if (status.Value() == 0) {
    return ErrMissingQuoteStatus;
  }
  // An empty quote body is accepted and skips these checks, so a decoded report does not
  // necessarily carry a quote.
  if (!r.ISVEnclaveQuoteBody.empty()) {
    if (r.ISVEnclaveQuoteBody.size() != Quote::kSize) {
      return ErrInvalidQuoteBodyLength;
    }
    VORLA_ASSIGN_OR_RETURN(const ias::Quote q, r.Quote(), "ias/avr: malformed quote");
    VORLA_TRY(q.Verify(), "ias/avr: invalid quote");
  }
  // The reason must be present exactly when the status is QuoteGroupRevoked; both directions are
  // enforced.
  if (status == QuoteGroupRevoked) {
    if (!r.RevocationReason.has_value()) {
      return ErrMissingRevocationReason;
    }
  } else if (r.RevocationReason.has_value()) {
    return ErrUnexpectedRevocationReason;
  }
  if (r.PSEManifestStatus.has_value() &&
      !isOneOf(status, {QuoteOK, QuoteGroupOutOfDate, QuoteConfigurationNeeded})) {
    return ErrUnexpectedPSEManifestStatus;
  }
  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> hash, encoding::HexDecode(r.PSEManifestHash),
                         "ias/avr: failed to decode pseManifestHash");
  if (!hash.empty() && hash.size() != kPSEManifestHashSize) {
    return ErrInvalidPSEManifestHashLength;
  }
  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> blob, encoding::HexDecode(r.PlatformInfoBlob),
                         "ias/avr: failed to decode platformInfoBlob");
  // Either status can justify the blob. QuoteOK with ManifestRevoked may carry one, while QuoteOK
  // without a manifest status may not.
  if (!blob.empty()) {
    const bool byStatus =
        isOneOf(status, {QuoteGroupRevoked, QuoteGroupOutOfDate, QuoteConfigurationNeeded});
    const std::optional<PSEManifestStatus>& m = r.PSEManifestStatus;
    const bool byManifest = m.has_value() && (*m == ManifestOutOfDate || *m == ManifestRevoked ||
                                              *m == ManifestRLVersionMismatch);
    if (!byStatus && !byManifest) {
      return ErrUnexpectedPlatformInfoBlob;
    }
  }
  if (r.Nonce.size() > kMaxNonceLength) {
    return ErrInvalidNonceLength;
  }
  if (!r.EPIDPseudonym.empty() && r.EPIDPseudonym.size() != kEPIDPseudonymSize) {
    return ErrInvalidEPIDPseudonymLength;
  }
  return errors::Ok();
}

// Returns a view, not a copy, so the bytes must outlive the result.
std::string_view textOf(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

namespace internal {

// String gives an empty text for a value that has no name, and that is the failure signal here, so
// no entry in a name table may be empty.
template <const auto& kNames, const std::string_view& kKind>
Result<std::string> NamedValue<kNames, kKind>::MarshalText() const {
  std::string name = String();
  if (name.empty()) {
    return errors::New(fmt::format("ias/avr: invalid {}: '{}'", kKind, v_));
  }
  return name;
}

template <const auto& kNames, const std::string_view& kKind>
Status NamedValue<kNames, kKind>::UnmarshalText(std::string_view text) {
  const std::optional<int> v = encoding::ValueOf(kNames, text);
  if (!v) {
    return errors::New(fmt::format("ias/avr: invalid {}: '{}'", kKind, text));
  }
  // Assigned only once the lookup has succeeded, so an unknown name leaves the old value in place.
  v_ = *v;
  return errors::Ok();
}

template <const auto& kNames, const std::string_view& kKind>
std::string NamedValue<kNames, kKind>::String() const {
  return std::string(encoding::NameOf(kNames, v_).value_or(""));
}

// The member bodies are defined in this source file, so a NamedValue over another name table needs
// its own instantiation here, or its users fail to link.
template class NamedValue<kQuoteStatusNames, kQuoteStatusKind>;
template class NamedValue<kManifestStatusNames, kManifestStatusKind>;

}  // namespace internal

// Unlike NamedValue, an unknown reason still gives readable text: a value of 99 becomes "[unknown
// reason (99)]".
std::string String(CRLReason r) {
  static constexpr std::array<encoding::Named<CRLReason>, 10> kNames = {{
      {CRLReason::Unspecified, "unspecified"},
      {CRLReason::KeyCompromise, "keyCompromise"},
      {CRLReason::CACompromise, "cACompromise"},
      {CRLReason::AffiliationChanged, "affiliationChanged"},
      {CRLReason::Superseded, "superseded"},
      {CRLReason::CessationOfOperation, "cessationOfOperation"},
      {CRLReason::CertificateHold, "certificateHold"},
      {CRLReason::RemoveFromCRL, "removeFromCRL"},
      {CRLReason::PrivilegeWithdrawn, "privilegeWithdrawn"},
      {CRLReason::AACompromise, "aACompromise"},
  }};
  if (const std::optional<std::string_view> name = encoding::NameOf(kNames, r)) {
    return std::string(*name);
  }
  return fmt::format("[unknown reason ({})]", static_cast<int64_t>(r));
}

// Parses the body anew on each call and does not run Verify on the result; validate does that once
// while decoding.
Result<ias::Quote> AttestationVerificationReport::Quote() const {
  ias::Quote q;
  VORLA_TRY(q.UnmarshalBinary(ISVEnclaveQuoteBody));
  return q;
}

// Each input has its own encoding: the body is the raw signed bytes, the signature is base64, and
// the chain is URL-escaped PEM. `at` is the time for which the chain is verified.
Result<AttestationVerificationReport> DecodeAVR(std::span<const uint8_t> body,
                                                std::span<const uint8_t> encodedSignature,
                                                std::span<const uint8_t> encodedCertChain,
                                                const CertPool& roots,
                                                std::chrono::sys_seconds at) {
  VORLA_ASSIGN_OR_RETURN(const std::string chainText,
                         encoding::QueryUnescape(textOf(encodedCertChain)),
                         "ias/avr: failed to decode certificate chain");
  std::vector<X509Ptr> certs;
  std::vector<std::vector<uint8_t>> ders;
  // A view into chainText, which therefore has to stay alive and unchanged throughout the loop.
  std::string_view rest = chainText;
  while (std::optional<pem::Decoded> d = pem::Decode(rest)) {
    rest = d->rest;
    if (d->block.Type != "CERTIFICATE") {
      return errors::New(fmt::format("ias/avr: invalid PEM block type: '{}'", d->block.Type));
    }
    VORLA_ASSIGN_OR_RETURN(X509Ptr cert, ParseCertificate(d->block.Bytes),
                           "ias/avr: failed to parse certificate");
    certs.push_back(std::move(cert));
    // Moved only after ParseCertificate has read the bytes. The two vectors stay in step: ders[i]
    // is the encoding of certs[i].
    ders.push_back(std::move(d->block.Bytes));
  }
  // Exactly two are required, the signing certificate first and its root second; the indexes used
  // below depend on this.
  if (certs.size() != 2) {
    return errors::New(
        fmt::format("ias/avr: unexpected certificate chain length: {}", certs.size()));
  }

  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> root, roots.VerifiedRoot(certs[0].get(), at),
                         "ias/avr: failed to verify certificate chain");
  // The root found through the pool must match the second certificate sent byte for byte, so a
  // chain that verifies but arrives with a different root is refused.
  if (root != ders[1]) {
    return ErrUnexpectedRoot;
  }

  VORLA_ASSIGN_OR_RETURN(const std::vector<uint8_t> sig,
                         encoding::Base64Decode(textOf(encodedSignature)),
                         "ias/avr: failed to decode signature");
  // Covers the body exactly as received, so the bytes must not be trimmed or re-encoded
  // beforehand. Parsing waits until this has passed.
  VORLA_TRY(verifySignature(certs[0].get(), body, sig), "ias/avr: failed to verify AVR signature");

  AttestationVerificationReport r;
  VORLA_TRY(json::Unmarshal(textOf(body), r), "ias/avr: failed to parse JSON");
  VORLA_TRY(validate(r));
  return r;
}

Result<AttestationVerificationReport> AVRBundle::Open(const CertPool& roots,
                                                      std::chrono::sys_seconds at) const {
  // DecodeAVR takes these three as the same span type, so the compiler would not notice if two of
  // them were swapped.
  return DecodeAVR(Body, Signature, CertificateChain, roots, at);
}

}  // namespace vorla::ias
