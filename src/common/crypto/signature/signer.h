// Signer: anything that holds a private key and signs under a signature context.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_SIGNER_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_SIGNER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/crypto/signature/public_key.h"
#include "platform/errors/errors.h"

namespace vorla::signature {

// Context is a registered domain-separation context, defined with the context registry.
class Context;

// SignerRole names what a key is used for.
enum class SignerRole : uint8_t {
  kNone = 0,  // test and memory signers
  kEntity = 1,
  kIdentity = 2,
  kP2P = 3,
  kConsensus = 4,
};

// The key file names of the key-file signer, one per role.
inline constexpr std::string_view FileEntityKey = "entity.pem";
inline constexpr std::string_view FileIdentityKey = "identity.pem";
inline constexpr std::string_view FileP2PKey = "p2p.pem";
inline constexpr std::string_view FileConsensusKey = "consensus.pem";

// SignerDerivationRootPath is the hardware-wallet derivation path of entity keys.
inline constexpr std::array<uint32_t, 4> SignerDerivationRootPath = {44, 118, 0, 0};

// RolePEMFile is the key file name of `role` for the key-file signer, or empty for a role
// without a file (kNone or a value out of range).
constexpr std::string_view RolePEMFile(SignerRole role) {
  switch (role) {
    case SignerRole::kEntity:
      return FileEntityKey;
    case SignerRole::kIdentity:
      return FileIdentityKey;
    case SignerRole::kP2P:
      return FileP2PKey;
    case SignerRole::kConsensus:
      return FileConsensusKey;
    default:
      return {};
  }
}

// RoleDerivationRootPath is the hardware-wallet derivation root path of `role`; only entity
// keys have one.
constexpr std::optional<std::array<uint32_t, 4>> RoleDerivationRootPath(SignerRole role) {
  if (role == SignerRole::kEntity) {
    return SignerDerivationRootPath;
  }
  return std::nullopt;
}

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
