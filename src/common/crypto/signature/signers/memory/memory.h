// The in-memory signer, deterministic test signers derived from a name, and the start-up step
// that fills the process-wide public-key blacklist.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_SIGNERS_MEMORY_MEMORY_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_SIGNERS_MEMORY_MEMORY_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/crypto/signature/public_key.h"
#include "common/crypto/signature/signer.h"
#include "ed25519/ed25519.h"
#include "platform/errors/errors.h"

namespace vorla::memory {

// Signer holds an Ed25519 private key in memory and signs plain Ed25519 over the context
// digest. The key bytes are erased by Reset and when the signer is destroyed. ContextSign
// and Public only read the key and may run concurrently; Reset must not overlap them.
class Signer final : public signature::Signer {
 public:
  explicit Signer(const ed25519::PrivateKey& key,
                  signature::SignerRole role = signature::SignerRole::kNone)
      : key_(key), role_(role) {}
  ~Signer() override;

  // ContextSign fails with the context-preparation errors of PrepareSignerMessage.
  Result<signature::RawSignature> ContextSign(const signature::Context& context,
                                              std::span<const uint8_t> message) const override;
  // Public is the last 32 bytes of the private key.
  signature::PublicKey Public() const override;
  // Reset overwrites every byte of the private key with zero.
  void Reset() override;
  // String is "[redacted private key]", whatever the key.
  std::string String() const override;

  // UnsafeBytes is the signer's own 64 private-key bytes (seed, then public key), not a copy.
  std::span<const uint8_t, ed25519::PrivateKeySize> UnsafeBytes() const { return key_.Bytes(); }
  signature::SignerRole Role() const { return role_; }

 private:
  ed25519::PrivateKey key_;
  signature::SignerRole role_;
};

// NewTestSigner is the signer whose seed is the SHA-512/256 digest of `name`: the same name
// always gives the same key. Its public key is recorded as a test key, refused by
// BuildPublicKeyBlacklist unless test keys are allowed.
std::unique_ptr<Signer> NewTestSigner(std::string_view name);

// BuildPublicKeyBlacklist fills the process-wide blacklist: the keys of every test signer
// made so far unless `allowTestKeys`, and always the seven degenerate small-order and
// non-canonical keys. Start-up calls it once, after the test signers are made.
void BuildPublicKeyBlacklist(bool allowTestKeys);

}  // namespace vorla::memory

#endif  // VORLA_COMMON_CRYPTO_SIGNATURE_SIGNERS_MEMORY_MEMORY_H_
