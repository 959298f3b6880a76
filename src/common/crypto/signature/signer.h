// Signer: anything that holds a private key and signs under a signature context.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_SIGNER_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_SIGNER_H_

#include <cstdint>
#include <span>
#include <string>

#include "common/crypto/signature/public_key.h"
#include "platform/errors/errors.h"

namespace vorla::signature {

// Context is a registered domain-separation context, defined with the context registry.
class Context;

// Signer is the interface of every signer. Key material never leaves it through this
// interface. Signers are not copied: they are held by owner and passed by reference.
class Signer {
 public:
  virtual ~Signer() = default;
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // ContextSign returns the signature of `message` under `context`, or the error of
  // preparing the message for that context.
  virtual Result<RawSignature> ContextSign(const Context& context,
                                           std::span<const uint8_t> message) const = 0;
  // Public returns the signer's public key.
  virtual PublicKey Public() const = 0;
  // Reset erases the private key material; it must not overlap other calls.
  virtual void Reset() = 0;
  // String is a printable description that never contains key material.
  virtual std::string String() const = 0;

 protected:
  Signer() = default;
};

}  // namespace vorla::signature

#endif  // VORLA_COMMON_CRYPTO_SIGNATURE_SIGNER_H_
