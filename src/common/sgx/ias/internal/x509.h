// OpenSSL X.509 helpers of the ias module. Internal: use DecodeAVR and CertPool.
#ifndef VORLA_COMMON_SGX_IAS_INTERNAL_X509_H_
#define VORLA_COMMON_SGX_IAS_INTERNAL_X509_H_

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::ias::internal {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// ParseCertificate parses one DER certificate that fills `der` exactly. A failure reads the
// first reason OpenSSL gives ("wrong tag", "header too long", ...) or "trailing data".
Result<X509Ptr> ParseCertificate(std::span<const uint8_t> der);

// TakeOpenSSLError is an error with the reason of the oldest entry of OpenSSL's error queue,
// or `fallback` when the queue is empty, and clears the queue: one short, stable text instead
// of the whole queue.
Error TakeOpenSSLError(std::string_view fallback);

}  // namespace vorla::ias::internal

#endif  // VORLA_COMMON_SGX_IAS_INTERNAL_X509_H_
