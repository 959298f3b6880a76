// PublicKey and RawSignature: the fixed-size Ed25519 public key (32 bytes) and signature
// (64 bytes) with all their external forms, and the process-wide public-key blacklist.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_PUBLIC_KEY_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_PUBLIC_KEY_H_

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/fixed_bytes.h"
#include "platform/errors/errors.h"

namespace vorla::signature {

inline constexpr errors::Def ErrMalformedPublicKey{"signature: malformed public key"};
inline constexpr errors::Def ErrMalformedSignature{"signature: malformed signature"};
namespace internal {
inline constexpr errors::Def errKeyMismatch{"signature: public key PEM is not for private key"};
}  // namespace internal

// The PEM block types of keys and signatures.
inline constexpr std::string_view kPublicKeyPEMType = "ED25519 PUBLIC KEY";
inline constexpr std::string_view kSignaturePEMType = "ED25519 SIGNATURE";

class Context;
class Signer;

// PublicKey is the RFC 8032 encoding of an Ed25519 point. Any 32 bytes can be held; whether
// they decode to a point matters only when a signature is verified. The default is all zero.
// Forms: bytes (CBOR), Base64 text (JSON), hexadecimal (String, UnmarshalHex), PEM. Every
// Unmarshal leaves the key unchanged on error.
// The Base64 text (MarshalText) is 44 characters, the last one "=".
class PublicKey : public encoding::FixedBytes<32, ErrMalformedPublicKey,
                                              encoding::kBase64Form | encoding::kHexForm> {
 public:
  using FixedBytes::FixedBytes;

  // String is 64 lower-case hexadecimal digits.
  std::string String() const { return Hex(); }
  bool Equal(const PublicKey& other) const { return b_ == other.b_; }

  // IsValid is false exactly when the key is blacklisted.
  bool IsValid() const;

  // Verify reports whether `sig` is this key's plain Ed25519 signature of the digest of
  // `message` under `context`. It is false for a signature that is not 64 bytes, a
  // blacklisted key, an unregistered context or a chain context that is not set.
  bool Verify(const Context& context, std::span<const uint8_t> message,
              std::span<const uint8_t> sig) const;

  // MarshalPEM is one "ED25519 PUBLIC KEY" block holding the 32 bytes.
  std::string MarshalPEM() const;
  // UnmarshalPEM passes the PEM errors of the strict reader through; a payload other than
  // 32 bytes fails with ErrMalformedPublicKey.
  Status UnmarshalPEM(std::string_view text);

  // LoadPEM reads the key from the PEM file at `path`. When the file does not exist and a
  // signer is given, the key becomes the signer's and the file is created (mode 0600) with
  // its PEM text. A file holding a key other than the signer's fails with errKeyMismatch,
  // leaving the key read. File-system and decoding errors are passed through; a file longer
  // than kMaxPEMFileBytes is not read whole.
  static constexpr size_t kMaxPEMFileBytes = 64 * 1024;
  Status LoadPEM(std::string_view path, const Signer* signer);
};

// RawSignature is an Ed25519 signature: R (an encoded point) then S (a little-endian scalar).
// Forms: bytes (CBOR), Base64 text (JSON and String), PEM.
// The Base64 text (MarshalText) is 88 characters, the last two "==".
class RawSignature : public encoding::FixedBytes<64, ErrMalformedSignature, encoding::kBase64Form> {
 public:
  using FixedBytes::FixedBytes;

  // String is the Base64 text, as MarshalText.
  std::string String() const { return MarshalText(); }

  // MarshalPEM is one "ED25519 SIGNATURE" block holding the 64 bytes.
  std::string MarshalPEM() const;
  // UnmarshalPEM passes the PEM errors of the strict reader through, then copies the first
  // min(n, 64) of the n payload bytes over the signature's first bytes; a short or long
  // payload is not an error.
  Status UnmarshalPEM(std::string_view text);
};

std::ostream& operator<<(std::ostream& os, const PublicKey& k);
std::ostream& operator<<(std::ostream& os, const RawSignature& s);

// VerifyRequest is the arguments of one PublicKey::Verify call.
struct VerifyRequest {
  const PublicKey* key;
  const Context* context;
  std::span<const uint8_t> message;
  std::span<const uint8_t> sig;
};

// kVerifyGroup is how many signatures VerifyMany solves at once: the eight lanes of the widest
// Ed25519 backend. Callers that gather requests for it gather that many.
inline constexpr size_t kVerifyGroup = 8;

// VerifyMany sets ok[i] to key->Verify(*context, message, sig) of requests[i], for every i;
// the Ed25519 equations are solved kVerifyGroup at a time (ed25519::VerifyMany). ok.size()
// must be requests.size().
void VerifyMany(std::span<const VerifyRequest> requests, std::span<bool> ok);

namespace internal {

// BlacklistPublicKey adds `key` to the process-wide set of refused keys. Only start-up
// (BuildPublicKeyBlacklist) calls it, before any key is tested.
void BlacklistPublicKey(const PublicKey& key);

// isBlacklisted reports whether `key` is in the process-wide set of refused keys.
bool isBlacklisted(const PublicKey& key);

}  // namespace internal

}  // namespace vorla::signature

template <>
struct std::hash<vorla::signature::PublicKey> {
  size_t operator()(const vorla::signature::PublicKey& k) const noexcept {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(k.Bytes().data()), k.Bytes().size()));
  }
};

template <>
struct std::hash<vorla::signature::RawSignature> {
  size_t operator()(const vorla::signature::RawSignature& s) const noexcept {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(s.Bytes().data()), s.Bytes().size()));
  }
};

#endif  // VORLA_COMMON_CRYPTO_SIGNATURE_PUBLIC_KEY_H_
