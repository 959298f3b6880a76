// Base64 with the standard alphabet and "=" padding (RFC 4648 section 4), as used for keys,
// signatures and PEM data. Encoding always pads and never breaks lines; decoding accepts
// exactly the padded form, skips CR and LF anywhere and ignores the unused low bits of the
// last character.
#ifndef VORLA_PLATFORM_ENCODING_BASE64_H_
#define VORLA_PLATFORM_ENCODING_BASE64_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::encoding {

// Base64EncodedLen is the length of the Base64 text of `n` bytes.
constexpr size_t Base64EncodedLen(size_t n) { return (n + 2) / 3 * 4; }

// Base64MaxDecodedLen bounds the number of bytes a text of `n` characters decodes to.
constexpr size_t Base64MaxDecodedLen(size_t n) { return (n + 3) / 4 * 3; }

// Base64EncodeTo writes the Base64 text of `src` to `dst`, which must hold exactly
// Base64EncodedLen(src.size()) characters.
void Base64EncodeTo(std::span<const uint8_t> src, std::span<char> dst);

// Base64Encode returns the Base64 text of `src`.
std::string Base64Encode(std::span<const uint8_t> src);

// Base64DecodeTo decodes all of `text`, stores the first min(n, dst.size()) of the n decoded
// bytes in `dst` and returns n, so a caller that expects a fixed length can decode without
// allocating and still see a wrong length. A malformed text fails with "illegal base64 data
// at input byte N", N being the zero-based offset of the first byte that cannot belong to a
// padded encoding; a text that ends inside a group of four characters with no fill is
// reported at the group's first character, one that ends after a single "=" where two are
// needed at its length.
Result<size_t> Base64DecodeTo(std::string_view text, std::span<uint8_t> dst);

// Base64Decode returns the bytes of `text`; it fails as Base64DecodeTo does.
Result<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_BASE64_H_
