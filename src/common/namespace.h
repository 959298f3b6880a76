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
#include "platform/errors/errors.h"

namespace vorla::common {

inline constexpr errors::Def ErrMalformedNamespace{"malformed namespace"};

// Namespace is exactly 32 bytes. Forms: the bytes (CBOR), padded Base64 text (JSON) and
// lower-case hexadecimal (String). Every Unmarshal leaves the value unchanged on error.
class Namespace {
 public:
  static constexpr size_t kSize = 32;

  constexpr Namespace() = default;

  const std::array<uint8_t, kSize>& Bytes() const { return b_; }

  std::vector<uint8_t> MarshalBinary() const { return {b_.begin(), b_.end()}; }
  // UnmarshalBinary fails with ErrMalformedNamespace unless `b` is 32 bytes.
  Status UnmarshalBinary(std::span<const uint8_t> b);

  // MarshalText is the padded Base64 text, 44 characters.
  std::string MarshalText() const;
  // UnmarshalText passes Base64 errors through; a length other than 32 bytes fails with
  // ErrMalformedNamespace.
  Status UnmarshalText(std::string_view text);

  // String is 64 lower-case hexadecimal digits.
  std::string String() const;

  // Equal is false for an absent `other`, else whether all 32 bytes are equal.
  bool Equal(const Namespace* other) const { return other != nullptr && b_ == other->b_; }

  // ToRuntimeID is the same bytes as a public key, unchecked; it never fails.
  Result<signature::PublicKey> ToRuntimeID() const { return signature::PublicKey(b_); }

  friend auto operator<=>(const Namespace&, const Namespace&) = default;

 private:
  std::array<uint8_t, kSize> b_{};
};

}  // namespace vorla::common

#endif  // VORLA_COMMON_NAMESPACE_H_
