// Hexadecimal decoding: whatever decodes re-encodes to the lower-cased text; whatever fails
// names the first non-digit, or the text is of valid digits and odd length.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "platform/encoding/hex.h"

namespace {

using vorla::fuzz::Require;

// Judges digits independently of the decoder; bytes from 0x80 up fall outside all three ranges
// whether char is signed or not.
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla::encoding;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const uint8_t> raw(data, size);

  const auto back = HexDecode(HexEncode(raw));
  Require(back.ok() && std::equal(back->begin(), back->end(), raw.begin(), raw.end()));

  // Equals size when no character fails isHex, which includes empty input.
  const size_t bad = std::find_if_not(text.begin(), text.end(), isHex) - text.begin();
  const auto decoded = HexDecode(text);
  if (!decoded.ok()) {
    // A bad digit takes precedence over odd length: "abz" must be reported for its z.
    if (bad == size) {
      Require(size % 2 == 1 && decoded.error() == vorla::Error(ErrOddLengthHex));
    } else {
      static constexpr char kUpper[] = "0123456789ABCDEF";
      // Unsigned, since a negative char would index before kUpper; 'z' is 0x7A, so the digits are
      // 7 and A.
      const auto c = static_cast<unsigned char>(text[bad]);
      const std::string code =
          std::string("encoding/hex: invalid byte: U+00") + kUpper[c >> 4] + kUpper[c & 15] + " '";
      // Only the start is compared, leaving whatever follows the opening quote unchecked.
      Require(decoded.error().Message().starts_with(code));
    }
    return 0;
  }
  Require(bad == size && size % 2 == 0 && decoded->size() == size / 2);
  // Encoding loses letter case, so "4A" has to come back as "4a".
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  Require(HexEncode(*decoded) == lower);
  return 0;
}
