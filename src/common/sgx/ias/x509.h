// X.509 certificates through OpenSSL: one DER parser and one text for OpenSSL's errors, for the
// attestation reports and every other certificate the system reads.
#ifndef VORLA_COMMON_SGX_IAS_X509_H_
#define VORLA_COMMON_SGX_IAS_X509_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/errors/errors.h"

// OpenSSL's certificate, declared as <openssl/x509.h> does, which only the users of its
// functions need.
typedef struct x509_st X509;

namespace vorla::ias {

struct X509Free {
  void operator()(X509* x) const;
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// ParseCertificate parses one DER certificate that fills `der` exactly. A failure reads the
// first reason OpenSSL gives ("wrong tag", "header too long", ...) or "trailing data".
Result<X509Ptr> ParseCertificate(std::span<const uint8_t> der);

// TakeOpenSSLError is an error with the reason of the oldest entry of OpenSSL's error queue,
// or `fallback` when the queue is empty, and clears the queue: one short, stable text instead
// of the whole queue.
Error TakeOpenSSLError(std::string_view fallback);

}  // namespace vorla::ias

#endif  // VORLA_COMMON_SGX_IAS_X509_H_
