// Hexadecimal: two digits per byte, high nibble first. Encoding writes lower-case digits;
// decoding accepts both cases.
#ifndef VORLA_PLATFORM_ENCODING_HEX_H_
#define VORLA_PLATFORM_ENCODING_HEX_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::encoding {

// ErrOddLengthHex is the failure for a text of valid digits whose length is odd.
inline constexpr errors::Def ErrOddLengthHex{"encoding/hex: odd length hex string"};

// HexDigit is the value of one hexadecimal digit of either case, or -1.
int HexDigit(char c);

// HexEncodeTo writes the lower-case hexadecimal text of `src` to `dst`, which must hold
// exactly 2 * src.size() characters.
void HexEncodeTo(std::span<const uint8_t> src, std::span<char> dst);

// HexEncode returns the lower-case hexadecimal text of `src`.
std::string HexEncode(std::span<const uint8_t> src);

// HexDecodeTo decodes all of `text`, stores the first min(n, dst.size()) of the n decoded
// bytes in `dst` and returns n. The first character that is not a hexadecimal digit fails
// with "encoding/hex: invalid byte: U+007A 'z'" (its code point, then the character quoted);
// a text of valid digits but odd length fails with ErrOddLengthHex.
Result<size_t> HexDecodeTo(std::string_view text, std::span<uint8_t> dst);

// HexDecode returns the bytes of `text`; it fails as HexDecodeTo does.
Result<std::vector<uint8_t>> HexDecode(std::string_view text);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_HEX_H_
