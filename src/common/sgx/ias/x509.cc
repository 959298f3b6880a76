/*
 * Turns DER bytes into an owned OpenSSL certificate and OpenSSL's error queue into one short
 * error; the parser empties that queue first, so the reason it reports comes from its own call.
 */
#include "common/sgx/ias/x509.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <string>

namespace vorla::ias {

void X509Free::operator()(X509* x) const { X509_free(x); }

Result<X509Ptr> ParseCertificate(std::span<const uint8_t> der) {
  ERR_clear_error();
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) {
    return TakeOpenSSLError("malformed certificate");
  }
  // d2i_X509 moves p just past the certificate it read, so a leftover byte shows here as a
  // mismatch.
  if (p != der.data() + der.size()) {
    return errors::New("trailing data");
  }
  return cert;
}

Error TakeOpenSSLError(std::string_view fallback) {
  const unsigned long code = ERR_peek_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  std::string text = reason != nullptr ? reason : std::string(fallback);
  ERR_clear_error();
  return errors::New(std::move(text));
}

}  // namespace vorla::ias
