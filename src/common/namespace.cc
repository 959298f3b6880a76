/*
 * Converts a namespace to and from its bytes and text, with both decoders writing b_ only after
 * the length has proved to be kSize.
 */
#include "common/namespace.h"

#include <algorithm>

#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"

namespace vorla::common {

Status Namespace::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.size() != kSize) {
    return ErrMalformedNamespace;
  }
  std::copy(b.begin(), b.end(), b_.begin());
  return errors::Ok();
}

std::string Namespace::MarshalText() const { return encoding::Base64Encode(b_); }

Status Namespace::UnmarshalText(std::string_view text) {
  // Decoding into tmp keeps b_ intact when the text is malformed or yields another number of
  // bytes.
  std::array<uint8_t, kSize> tmp;
  VORLA_ASSIGN_OR_RETURN(const size_t n, encoding::Base64DecodeTo(text, tmp));
  if (n != kSize) {
    return ErrMalformedNamespace;
  }
  b_ = tmp;
  return errors::Ok();
}

std::string Namespace::String() const { return encoding::HexEncode(b_); }

}  // namespace vorla::common
