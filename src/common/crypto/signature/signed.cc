/*
 * Compares a signature's key with an expected one, and turns a key with its signature into two
 * adjacent PEM blocks and back. UnmarshalPEM goes through the text once, the second Decode
 * starting where the first stopped, and tests each block's type before storing its bytes.
 */
#include "common/crypto/signature/signed.h"

#include <vector>

#include "common/pem/pem.h"

namespace vorla::signature {
namespace {

Error noBlock(std::string_view type) {
  return errors::New("signature: error while decoding PEM block " + std::string(type));
}

Error otherBlock(std::string_view want, std::string_view got) {
  return errors::New("signature: expected different PEM block (expected: " + std::string(want) +
                     " got: " + std::string(got) + ")");
}

}  // namespace

Status Signature::SanityCheck(const signature::PublicKey& expected) const {
  if (!PublicKey.Equal(expected)) {
    return ErrPublicKeyMismatch;
  }
  return errors::Ok();
}

std::string Signature::MarshalPEM() const {
  return PublicKey.MarshalPEM() + RawSignature.MarshalPEM();
}

Status Signature::UnmarshalPEM(std::string_view text) {
  std::optional<pem::Decoded> first = pem::Decode(text);
  if (!first.has_value()) {
    return noBlock(kPublicKeyPEMType);
  }
  if (first->block.Type != kPublicKeyPEMType) {
    return otherBlock(kPublicKeyPEMType, first->block.Type);
  }
  // A bad key returns here, before the second block is looked at.
  VORLA_TRY(PublicKey.UnmarshalBinary(first->block.Bytes));

  // Searching only the rest means that a signature block placed before the key is never picked up.
  std::optional<pem::Decoded> second = pem::Decode(first->rest);
  if (!second.has_value()) {
    return noBlock(kSignaturePEMType);
  }
  if (second->block.Type != kSignaturePEMType) {
    return otherBlock(kSignaturePEMType, second->block.Type);
  }
  return RawSignature.UnmarshalBinary(second->block.Bytes);
}

}  // namespace vorla::signature
