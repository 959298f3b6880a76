// Namespace: the 32-byte identifier of a runtime's storage space, shaped like a public key.
#ifndef VORLA_COMMON_NAMESPACE_H_
#define VORLA_COMMON_NAMESPACE_H_

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/crypto/signature/public_key.h"
#include "platform/encoding/fixed_bytes.h"
#include "platform/errors/errors.h"

namespace vorla::common {

inline constexpr errors::Def ErrMalformedNamespace{"malformed namespace"};

// Namespace is exactly 32 bytes. Forms: the bytes (CBOR), padded Base64 text (JSON) and
// lower-case hexadecimal (String). Every Unmarshal leaves the value unchanged on error.
class Namespace : public encoding::FixedBytes<32, ErrMalformedNamespace, encoding::kBase64Form> {
 public:
  // String is 64 lower-case hexadecimal digits.
  std::string String() const { return Hex(); }

  // Equal is false for an absent `other`, else whether all 32 bytes are equal.
  bool Equal(const Namespace* other) const { return other != nullptr && b_ == other->b_; }

  // ToRuntimeID is the same bytes as a public key, unchecked; it never fails.
  Result<signature::PublicKey> ToRuntimeID() const { return signature::PublicKey(b_); }
};

}  // namespace vorla::common

#endif  // VORLA_COMMON_NAMESPACE_H_
