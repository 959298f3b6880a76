// Signature and Signed: a key with its raw signature, and a signed envelope that carries the
// CBOR bytes of a value until Open has verified them. Printing an envelope with its decoded body
// (PrettyPrint) needs the JSON writer and lives in pretty_signed.h.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_SIGNED_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_SIGNED_H_

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/context.h"
#include "common/crypto/signature/public_key.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::signature {

inline constexpr errors::Def ErrVerifyFailed{"signed: signature verification failed"};
inline constexpr errors::Def ErrPublicKeyMismatch{"signature: public key mismatch"};

// Signature is a signer's key and its raw signature.
struct Signature {
  signature::PublicKey PublicKey;
  signature::RawSignature RawSignature;

  // Verify is PublicKey.Verify of `message` under `context` with the raw signature.
  bool Verify(const Context& context, std::span<const uint8_t> message) const {
    return PublicKey.Verify(context, message, RawSignature.Bytes());
  }

  // SanityCheck fails with ErrPublicKeyMismatch unless the signature's key is `expected`.
  Status SanityCheck(const signature::PublicKey& expected) const;

  // MarshalPEM is the key's "ED25519 PUBLIC KEY" block immediately followed by the
  // signature's "ED25519 SIGNATURE" block.
  std::string MarshalPEM() const;
  // UnmarshalPEM reads the two blocks of MarshalPEM in that order; text after them and
  // block headers are ignored. A missing block fails with "signature: error while decoding
  // PEM block <type>", a block of another type with "signature: expected different PEM
  // block (expected: <type> got: <type>)", a wrong payload size with ErrMalformedPublicKey
  // or ErrMalformedSignature. A failure in the second block keeps the key already read.
  Status UnmarshalPEM(std::string_view text);

  friend bool operator==(const Signature& a, const Signature& b) = default;
};

constexpr auto FieldsOf(const Signature*) {
  return fields::Table(fields::F("public_key", &Signature::PublicKey),
                       fields::F("signature", &Signature::RawSignature));
}

// Signed is a signed envelope: the CBOR bytes of a value and the signature over them. The
// blob is untrusted until Open; an absent blob (null or missing in a document) differs from a
// present empty one.
struct Signed {
  std::optional<fields::Bytes> Blob;
  signature::Signature Signature;

  // Open verifies the blob under `context` with the envelope's own key (ErrVerifyFailed on
  // any failure, `dst` untouched), then decodes it into `dst` with the canonical CBOR decoder
  // and returns its result. An absent blob is verified as the empty message and decodes to
  // nothing. Whether the key is the one the caller expects is the caller's check.
  template <class T>
  Status Open(const Context& context, T& dst) const {
    return OpenVerified(Signature.Verify(context, message()), dst);
  }

  // Request is Open's signature check, for VerifyMany; it refers to the envelope and `context`.
  VerifyRequest Request(const Context& context) const {
    return {&Signature.PublicKey, &context, message(), Signature.RawSignature.Bytes()};
  }

  // OpenVerified is Open once the answer of its signature check (`verified`) is known.
  template <class T>
  Status OpenVerified(bool verified, T& dst) const {
    if (!verified) {
      return ErrVerifyFailed;
    }
    std::optional<std::span<const uint8_t>> blob;
    if (Blob.has_value()) {
      blob.emplace(*Blob);
    }
    return cbor::Unmarshal(blob, dst);
  }

  // PrettyPrint decodes the blob into a fresh T and writes the envelope with it as the body
  // (PrettySigned::PrettyPrint); a blob that does not decode gives the one line
  // "<prefix><malformed: <error>>". Nothing is verified. Defined in pretty_signed.h.
  template <class T>
  void PrettyPrint(std::string_view prefix, std::ostream& w) const;

 private:
  // message is what the signature signs: the blob, or nothing when it is absent.
  std::span<const uint8_t> message() const {
    return Blob.has_value() ? std::span<const uint8_t>(*Blob) : std::span<const uint8_t>();
  }
};

constexpr auto FieldsOf(const Signed*) {
  return fields::Table(fields::F("untrusted_raw_value", &Signed::Blob),
                       fields::F("signature", &Signed::Signature));
}

// SignedBody is a signed envelope whose blob holds a T (a signed descriptor); it adds nothing
// to the envelope, so its forms are the envelope's.
template <class T>
struct SignedBody {
  signature::Signed Signed;

  // Open verifies the envelope under `context` and decodes it into `dst` (see Signed::Open);
  // which key signed is the caller's check. On a decoding error `dst` may be partly filled
  // and is to be discarded.
  Status Open(const Context& context, T& dst) const { return Signed.Open(context, dst); }

  // PrettyPrint writes the envelope with its decoded body as indented JSON, each line
  // starting with `prefix`; a blob that does not decode gives the one line
  // "<prefix><malformed: <error>>". Defined in pretty_signed.h.
  void PrettyPrint(std::string_view prefix, std::ostream& w) const;
};

template <class T>
constexpr auto FieldsOf(const SignedBody<T>*) {
  return fields::Table(fields::Embed(&SignedBody<T>::Signed));
}

}  // namespace vorla::signature

#endif  // VORLA_COMMON_CRYPTO_SIGNATURE_SIGNED_H_
