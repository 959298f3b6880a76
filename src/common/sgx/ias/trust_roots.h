// Certificate pools of trusted roots for report signing chains, and Intel's attestation root.
#ifndef VORLA_COMMON_SGX_IAS_TRUST_ROOTS_H_
#define VORLA_COMMON_SGX_IAS_TRUST_ROOTS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

typedef struct x509_st X509;

namespace vorla::ias {

// The chain is not valid at the time it is verified at; the texts are OpenSSL's.
inline constexpr errors::Def ErrCertificateExpired{"certificate has expired"};
inline constexpr errors::Def ErrCertificateNotYetValid{"certificate is not yet valid"};

// CertPool is an immutable set of trusted root certificates; copies share it, and it may be
// used from several threads at once.
class CertPool {
 public:
  // FromPEM makes a pool of every "CERTIFICATE" block of `pem`. A block that does not parse
  // fails with "ias: failed to parse root certificate: <reason>"; no block at all with
  // "ias: no root certificate".
  static Result<CertPool> FromPEM(std::string_view pem);

  // VerifiedRoot verifies `leaf` against the pool at time `at`, with no intermediates and no
  // purpose, and returns the DER bytes of the root its chain ends in. A failure is OpenSSL's
  // one-line reason ("unable to get local issuer certificate"); a certificate of the chain that
  // is not valid at `at` fails with ErrCertificateExpired or ErrCertificateNotYetValid.
  Result<std::vector<uint8_t>> VerifiedRoot(X509* leaf, std::chrono::sys_seconds at) const;

 private:
  struct State;
  explicit CertPool(std::shared_ptr<const State> s) : s_(std::move(s)) {}
  std::shared_ptr<const State> s_;
};

// IntelTrustRootPEM is Intel's SGX Attestation Report Signing CA certificate as Intel
// publishes it (1894 bytes, RSA 3072, valid 2016-11-14 to 2049-12-31).
std::string_view IntelTrustRootPEM();

// IntelTrustRoots is the pool holding that one certificate, built on first use.
const CertPool& IntelTrustRoots();

}  // namespace vorla::ias

#endif  // VORLA_COMMON_SGX_IAS_TRUST_ROOTS_H_
