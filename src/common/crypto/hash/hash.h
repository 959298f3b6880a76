// Hash: the system's 32-byte digest value, SHA-512/256 over bytes or over a value's canonical
// CBOR. Forms: bytes (CBOR), Base64 text (JSON), hexadecimal (String, UnmarshalHex).
#ifndef VORLA_COMMON_CRYPTO_HASH_HASH_H_
#define VORLA_COMMON_CRYPTO_HASH_HASH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "platform/errors/errors.h"

namespace vorla::hash {

inline constexpr errors::Def ErrMalformed{"hash: malformed hash"};

// Hash is a SHA-512/256 digest. The default, all zero, is not the empty digest (the digest of
// no bytes). Every Unmarshal leaves the hash unchanged on error.
class Hash {
 public:
  static constexpr size_t kSize = 32;

  constexpr Hash() = default;

  const std::array<uint8_t, kSize>& Bytes() const { return b_; }

  // FromBytes sets the hash to the digest of the concatenation of `parts`, in order, with
  // nothing between them; without parts it is the empty digest.
  template <class... Parts>
  void FromBytes(const Parts&... parts) {
    const std::array<std::span<const uint8_t>, sizeof...(Parts)> list{
        std::span<const uint8_t>(parts)...};
    fromParts(list);
  }
  // From sets the hash to the digest of the canonical CBOR encoding of `v`.
  template <class T>
  void From(const T& v) {
    FromBytes(cbor::Marshal(v));
  }

  // Empty sets the hash to the empty digest.
  void Empty();
  // IsEmpty and Equal compare all 32 bytes in constant time. Equal is false for a null `other`.
  bool IsEmpty() const;
  bool Equal(const Hash* other) const;

  std::vector<uint8_t> MarshalBinary() const { return {b_.begin(), b_.end()}; }
  // UnmarshalBinary fails with ErrMalformed unless `b` is 32 bytes.
  Status UnmarshalBinary(std::span<const uint8_t> b);
  // MarshalText is the padded Base64 text, 44 characters.
  std::string MarshalText() const;
  // UnmarshalText passes Base64 errors through; a length other than 32 bytes fails with
  // ErrMalformed.
  Status UnmarshalText(std::string_view text);
  // UnmarshalHex passes hexadecimal errors through; a length other than 32 bytes fails with
  // ErrMalformed.
  Status UnmarshalHex(std::string_view text);

  // String is 64 lower-case hexadecimal digits.
  std::string String() const;

 private:
  void fromParts(std::span<const std::span<const uint8_t>> parts);

  std::array<uint8_t, kSize> b_{};
};

// Init computes the empty digest. Start-up calls it once, so that the digest is computed while
// the process starts; a use before Init computes it then.
void Init();

}  // namespace vorla::hash

#endif  // VORLA_COMMON_CRYPTO_HASH_HASH_H_
