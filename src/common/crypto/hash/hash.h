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
#include "platform/encoding/fixed_bytes.h"
#include "platform/errors/errors.h"

namespace vorla::hash {

inline constexpr errors::Def ErrMalformed{"hash: malformed hash"};

// Hash is a SHA-512/256 digest. The default, all zero, is not the empty digest (the digest of
// no bytes). Every Unmarshal leaves the hash unchanged on error.
class Hash
    : public encoding::FixedBytes<32, ErrMalformed, encoding::kBase64Form | encoding::kHexForm> {
 public:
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
    cbor::WithEncoding(v, [this](std::span<const uint8_t> b) { FromBytes(b); });
  }

  // Empty sets the hash to the empty digest.
  void Empty();
  // IsEmpty and Equal compare all 32 bytes in constant time. Equal is false for a null `other`.
  bool IsEmpty() const;
  bool Equal(const Hash* other) const;

  // String is 64 lower-case hexadecimal digits.
  std::string String() const { return Hex(); }

 private:
  void fromParts(std::span<const std::span<const uint8_t>> parts);
};

// Init computes the empty digest. Start-up calls it once, so that the digest is computed while
// the process starts; a use before Init computes it then.
void Init();

}  // namespace vorla::hash

#endif  // VORLA_COMMON_CRYPTO_HASH_HASH_H_
