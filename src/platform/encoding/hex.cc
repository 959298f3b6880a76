/*
 * Hexadecimal encoding and decoding by table lookup, with lower-case output and either case
 * accepted as input. Decoding checks the whole text even when the destination is too small, stores
 * the bytes that fit and returns the number the text holds; HexDecode gives it a buffer of exactly
 * that size.
 */
#include "platform/encoding/hex.h"

#include <array>
#include <string>

namespace vorla::encoding {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr uint8_t kNotHex = 0xff;

// Digits map to 0 to 15, leaving the top four bits clear, while kNotHex sets them; HexDecodeTo
// relies on this.
constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kNotHex);
  for (uint8_t v = 0; v < 10; ++v) {
    t['0' + v] = v;
  }
  for (uint8_t v = 0; v < 6; ++v) {
    t['a' + v] = static_cast<uint8_t>(10 + v);
    t['A' + v] = static_cast<uint8_t>(10 + v);
  }
  return t;
}();

// invalidByte names the byte by its code point and then quoted, escaped where it is not
// printable so that the message stays one line of ASCII.
Error invalidByte(unsigned char c) {
  std::string msg = "encoding/hex: invalid byte: U+00";
  msg += kUpperDigits[c >> 4];
  msg += kUpperDigits[c & 15];
  msg += " '";
  switch (c) {
    case '\n':
      msg += "\\n";
      break;
    case '\r':
      msg += "\\r";
      break;
    case '\t':
      msg += "\\t";
      break;
    case '\'':
    case '\\':
      msg += '\\';
      msg += static_cast<char>(c);
      break;
    default:
      if (c >= 0x20 && c < 0x7f) {
        msg += static_cast<char>(c);
      } else {
        msg += "\\x";
        msg += kDigits[c >> 4];
        msg += kDigits[c & 15];
      }
  }
  msg += '\'';
  return errors::New(std::move(msg));
}

}  // namespace

int HexDigit(char c) {
  // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
  const uint8_t v = kHexValue[static_cast<unsigned char>(c)];
  return v == kNotHex ? -1 : v;
}

void HexEncodeTo(std::span<const uint8_t> src, std::span<char> dst) {
  if (dst.size() != 2 * src.size()) {
    errors::Abort("encoding: HexEncodeTo given a buffer of the wrong size");
  }
  char* d = dst.data();
  for (const uint8_t b : src) {
    *d++ = kDigits[b >> 4];
    *d++ = kDigits[b & 15];
  }
}

std::string HexEncode(std::span<const uint8_t> src) {
  std::string out(2 * src.size(), '\0');
  HexEncodeTo(src, out);
  return out;
}

Result<size_t> HexDecodeTo(std::string_view text, std::span<uint8_t> dst) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t pairs = text.size() / 2;
  for (size_t k = 0; k < pairs; ++k) {
    const uint8_t hi = kHexValue[s[2 * k]];
    const uint8_t lo = kHexValue[s[2 * k + 1]];
    // One test covers both characters: "1g" gives 0x01 | 0xff, which has top bits set.
    if (((hi | lo) & 0xf0) != 0) {
      // If both are bad, the first is reported.
      return invalidByte(hi == kNotHex ? s[2 * k] : s[2 * k + 1]);
    }
    if (k < dst.size()) {
      dst[k] = static_cast<uint8_t>(hi << 4 | lo);
    }
  }
  // The whole pairs are already in dst, so a failure here leaves it written: "abc" stores 0xab,
  // then fails.
  if (text.size() % 2 != 0) {
    // A bad last character is reported in preference to the odd length.
    if (kHexValue[s[text.size() - 1]] == kNotHex) {
      return invalidByte(s[text.size() - 1]);
    }
    return ErrOddLengthHex;
  }
  return pairs;
}

Result<std::vector<uint8_t>> HexDecode(std::string_view text) {
  std::vector<uint8_t> out(text.size() / 2);
  VORLA_ASSIGN_OR_RETURN(const size_t n, HexDecodeTo(text, out));
  out.resize(n);
  return out;
}

}  // namespace vorla::encoding
