// Ed25519 signatures (RFC 8032) in three variants: plain Ed25519, Ed25519ctx and Ed25519ph,
// with deterministic signing, key derivation from a 32-byte seed and verification.
//
// Key derivation and signing take the same time and touch the same memory whatever the secret
// values, and erase the expanded secret afterwards. Verification accepts exactly the signatures
// described at `internal::verify`. All functions are pure and may run on any number of threads
// at once.
#ifndef VORLA_ED25519_ED25519_H_
#define VORLA_ED25519_ED25519_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::ed25519 {

inline constexpr size_t PublicKeySize = 32;
inline constexpr size_t PrivateKeySize = 64;
inline constexpr size_t SignatureSize = 64;
inline constexpr size_t SeedSize = 32;
inline constexpr size_t MaxContextLength = 255;

// The dom2 flag selects the variant: Ed25519ctx, Ed25519ph, or plain Ed25519 (no domain
// prefix; the value 255 is never written anywhere).
inline constexpr uint8_t kFlagCtx = 0;
inline constexpr uint8_t kFlagPh = 1;
inline constexpr uint8_t kFlagPlain = 255;

using PublicKey = std::array<uint8_t, PublicKeySize>;
using Signature = std::array<uint8_t, SignatureSize>;

// ErrUnexpectedHash is the failure of Sign for a pre-hash other than none or SHA-512.
inline constexpr errors::Def ErrUnexpectedHash{
    "ed25519: expected opts HashFunc zero (unhashed message, for Ed25519/Ed25519ctx) or SHA-512 "
    "(for Ed25519ph)"};

// PreHash names the hash a message already carries.
enum class PreHash : uint8_t { kNone, kSHA256, kSHA384, kSHA512, kSHA512_256 };

// Options selects the variant of Sign: Hash none or SHA-512, and a Context of 0 to 255 bytes.
struct Options {
  PreHash Hash = PreHash::kNone;
  std::string_view Context = {};

  PreHash HashFunc() const { return Hash; }
};

// RandomSource supplies random bytes. Signing is deterministic and never reads it; it is taken
// so that Ed25519 keys sign through the same interface as other signers.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Read(std::span<uint8_t> out) = 0;
};

// PrivateKey is the 32-byte seed followed by the 32-byte encoded public key derived from it.
// The bytes are erased when the key is destroyed.
class PrivateKey {
 public:
  explicit PrivateKey(const std::array<uint8_t, PrivateKeySize>& bytes) : bytes_(bytes) {}
  PrivateKey(const PrivateKey&) = default;
  PrivateKey& operator=(const PrivateKey&) = default;
  ~PrivateKey();

  // Seed is a copy of the first 32 bytes.
  std::array<uint8_t, SeedSize> Seed() const;
  // Public is a copy of the last 32 bytes.
  PublicKey Public() const;
  std::span<const uint8_t, PrivateKeySize> Bytes() const { return bytes_; }

  // Sign signs message in the variant that opts selects: an empty Context gives plain
  // Ed25519 and 1 to 255 bytes Ed25519ctx; Hash SHA-512 gives Ed25519ph over a 64-byte
  // digest. Fails with "ed25519: bad context length: N", "ed25519: bad message hash length:
  // N" or ErrUnexpectedHash. rand is never read.
  Result<Signature> Sign(RandomSource* rand, std::span<const uint8_t> message,
                         const Options& opts) const;
  // Sign with options that are only a hash choice: plain Ed25519 for none, Ed25519ph for
  // SHA-512.
  Result<Signature> Sign(RandomSource* rand, std::span<const uint8_t> message, PreHash opts) const;

 private:
  std::array<uint8_t, PrivateKeySize> bytes_;
};

// NewKeyFromSeed derives the private key of a 32-byte seed. Aborts on another length.
PrivateKey NewKeyFromSeed(std::span<const uint8_t> seed);

namespace internal {

// sign is the signature of message under the 64-byte privateKey in the variant of flag, with
// context as the dom2 context (ignored for kFlagPlain). Aborts on a key of another length or
// a context over 255 bytes.
Signature sign(std::span<const uint8_t> privateKey, std::span<const uint8_t> message, uint8_t flag,
               std::span<const uint8_t> context);

// verify reports whether sig signs message under publicKey in the variant of flag. It accepts
// exactly when sig is 64 bytes, the top three bits of byte 63 are clear, the key decodes (a y
// field from p up to 2^255 - 1 is accepted), S < L, and [S]B - [h]A, h = SHA-512(dom2 || R ||
// publicKey as received || message) mod L, encodes to R; the cofactor is not applied.
// Aborts on a public key of another length than 32 bytes.
bool verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
            std::span<const uint8_t> sig, uint8_t flag, std::span<const uint8_t> context);

// checkHash is the flag for the hash choice h: unchanged for none, kFlagPh for SHA-512 with a
// 64-byte message; otherwise an error as for Sign.
Result<uint8_t> checkHash(uint8_t flag, std::span<const uint8_t> message, PreHash h);

// scMinimal reports whether the 32-byte little-endian scalar s is below L.
bool scMinimal(std::span<const uint8_t, 32> s);

}  // namespace internal

// VerifyItem is one signature for VerifyMany: key, message and signature as for
// internal::verify, and the variant (flag, context) it is in.
struct VerifyItem {
  std::span<const uint8_t> publicKey;
  std::span<const uint8_t> message;
  std::span<const uint8_t> sig;
  uint8_t flag = kFlagPlain;
  std::span<const uint8_t> context = {};
};

// Backend names the arithmetic that VerifyMany runs on: portable (every platform), AVX2 (four
// signatures in vector lanes) or AVX-512 IFMA (eight). All give the same answers.
enum class Backend : uint8_t { kPortable, kAvx2, kIfma };

// BackendName is "portable", "avx2" or "ifma".
std::string_view BackendName(Backend b);

// SupportedBackends is every backend this CPU can run, portable first, the best last.
std::vector<Backend> SupportedBackends();

// BackendVariable is the environment variable that forces a backend.
inline constexpr char BackendVariable[] = "VORLA_ED25519_BACKEND";

// BackendFromEnvironment is the backend that VORLA_ED25519_BACKEND names ("portable", "avx2",
// "ifma"), or the best this CPU has when it is unset or "auto". Any other value, or a backend
// the CPU cannot run, fails with a message naming the variable, the value and the backends the
// CPU has.
Result<Backend> BackendFromEnvironment();

// ActiveBackend is BackendFromEnvironment, decided once per process. Aborts with its message
// when that fails; the programs check the variable at start-up first.
Backend ActiveBackend();

// VerifyMany sets ok[i] to whether items[i] verifies, which is always exactly what
// internal::verify answers for that item alone. ok.size() must equal items.size(). Aborts on
// a public key of another length than 32 bytes.
void VerifyMany(std::span<const VerifyItem> items, std::span<bool> ok);

namespace internal {

// verifyMany is VerifyMany on the given backend, which the CPU must support.
void verifyMany(Backend backend, std::span<const VerifyItem> items, std::span<bool> ok);

}  // namespace internal

// Verify is internal::verify for plain Ed25519.
inline bool Verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
                   std::span<const uint8_t> sig) {
  return internal::verify(publicKey, message, sig, kFlagPlain, {});
}

}  // namespace vorla::ed25519

#endif  // VORLA_ED25519_ED25519_H_
