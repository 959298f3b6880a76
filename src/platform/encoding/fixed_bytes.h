// FixedBytes: the shared shape of values that are exactly N bytes (keys, signatures, digests,
// namespaces, measurements): their comparisons, their binary form and, where a type has them,
// its Base64 and hexadecimal forms, so that every such value decodes and fails alike.
#ifndef VORLA_PLATFORM_ENCODING_FIXED_BYTES_H_
#define VORLA_PLATFORM_ENCODING_FIXED_BYTES_H_

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/errors/errors.h"

namespace vorla::encoding {

// The text forms a FixedBytes type takes, as bits: the codecs find a form by its member, so a
// type offers exactly the ones it is written in.
inline constexpr unsigned kBase64Form = 1;  // MarshalText, UnmarshalText
inline constexpr unsigned kHexForm = 2;     // UnmarshalHex

// FixedBytes<N, kMalformed, kForms> holds N bytes, all zero by default. Every Unmarshal leaves
// the value unchanged on error; a length other than N fails with `kMalformed`, text errors
// pass through.
template <size_t N, const errors::Def& kMalformed, unsigned kForms = 0>
class FixedBytes {
 public:
  static constexpr size_t kSize = N;
  static constexpr bool kBase64 = (kForms & kBase64Form) != 0;
  static constexpr bool kHex = (kForms & kHexForm) != 0;

  constexpr FixedBytes() = default;
  constexpr explicit FixedBytes(std::span<const uint8_t, N> b) {
    std::copy(b.begin(), b.end(), b_.begin());
  }

  const std::array<uint8_t, N>& Bytes() const { return b_; }

  std::vector<uint8_t> MarshalBinary() const { return {b_.begin(), b_.end()}; }
  Status UnmarshalBinary(std::span<const uint8_t> b) {
    if (b.size() != N) {
      return kMalformed;
    }
    std::copy(b.begin(), b.end(), b_.begin());
    return errors::Ok();
  }

  // MarshalText is the padded Base64 text.
  std::string MarshalText() const requires kBase64 { return Base64Encode(b_); }
  Status UnmarshalText(std::string_view text) requires kBase64 {
    std::array<uint8_t, N> tmp;
    VORLA_ASSIGN_OR_RETURN(const size_t n, Base64DecodeTo(text, tmp));
    return setDecoded(tmp, n);
  }
  Status UnmarshalHex(std::string_view text) requires kHex {
    std::array<uint8_t, N> tmp;
    VORLA_ASSIGN_OR_RETURN(const size_t n, HexDecodeTo(text, tmp));
    return setDecoded(tmp, n);
  }

  // Hex is 2N lower-case hexadecimal digits.
  std::string Hex() const { return HexEncode(b_); }

  friend bool operator==(const FixedBytes&, const FixedBytes&) = default;
  friend auto operator<=>(const FixedBytes&, const FixedBytes&) = default;

 protected:
  std::array<uint8_t, N> b_{};

 private:
  // The decoders store at most N bytes and return how many the text holds, so a wrong length
  // is seen without decoding twice.
  Status setDecoded(const std::array<uint8_t, N>& decoded, size_t n) {
    if (n != N) {
      return kMalformed;
    }
    b_ = decoded;
    return errors::Ok();
  }
};

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_FIXED_BYTES_H_
