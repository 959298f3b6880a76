/*
 * Exercises the hex functions along three paths: a table of texts with their decoded bytes or
 * error messages, a round trip over all 256 byte values, and a sweep of the digit classifier over
 * every char. The table drives one loop that decodes each text, compares either the error or the
 * bytes, and encodes again only where the text is already in the form the encoder writes. A
 * separate test covers a destination smaller than the decoded data.
 */
#include "platform/encoding/hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::encoding {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

using testing::BytesOf;

// Canonical texts must survive decoding and encoding unchanged. Valid ones only decode, because
// the encoder writes lower case and would turn "ABCDEF" into "abcdef".
enum HexKind { kHexCanonical, kHexValid, kHexInvalid };

struct HexCase {
  HexKind kind;
  std::string_view text;
  std::string_view bytes;  // kHexCanonical, kHexValid: the decoded bytes
  std::string_view err;    // kHexInvalid: the message
};

constexpr std::string_view kOdd = "encoding/hex: odd length hex string";

// The expected byte for "00" needs an explicit length, since a string_view built from a plain "\0"
// literal would stop at the NUL and be empty.
constexpr HexCase kHexCases[] = {
    {kHexCanonical, "", "", ""},
    {kHexCanonical, "00", std::string_view("\0", 1), ""},
    {kHexCanonical, "0123456789abcdef", "\x01\x23\x45\x67\x89\xab\xcd\xef", ""},
    {kHexCanonical, "ff7f80", "\xff\x7f\x80", ""},

    {kHexValid, "ABCDEF", "\xab\xcd\xef", ""},
    {kHexValid, "aBcD", "\xab\xcd", ""},

    {kHexInvalid, "zz", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kHexInvalid, "0g", "", "encoding/hex: invalid byte: U+0067 'g'"},
    {kHexInvalid, "g0", "", "encoding/hex: invalid byte: U+0067 'g'"},
    {kHexInvalid, "0x00", "", "encoding/hex: invalid byte: U+0078 'x'"},
    {kHexInvalid, "ab cd", "", "encoding/hex: invalid byte: U+0020 ' '"},
    {kHexInvalid, "00\n", "", "encoding/hex: invalid byte: U+000A '\\n'"},
    {kHexInvalid, "'0", "", "encoding/hex: invalid byte: U+0027 '\\''"},
    {kHexInvalid, "\x80\x80", "", "encoding/hex: invalid byte: U+0080 '\\x80'"},
    // Walked pairwise from the start: the first bad character wins.
    {kHexInvalid, "0-zz", "", "encoding/hex: invalid byte: U+002D '-'"},
    // A bad character is reported in preference to an odd length, also as the last one.
    {kHexInvalid, "zab", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kHexInvalid, "abz", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kHexInvalid, "z", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kHexInvalid, "a", "", kOdd},
    {kHexInvalid, "abc", "", kOdd},
};

TEST(HexTest, Table) {
  for (const HexCase& c : kHexCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    auto got = HexDecode(c.text);
    if (c.kind == kHexInvalid) {
      EXPECT_THAT(got, ErrorText(std::string(c.err)));
      continue;
    }
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, BytesOf(c.bytes));
    if (c.kind == kHexCanonical) {
      EXPECT_EQ(HexEncode(BytesOf(c.bytes)), c.text);
    }
  }
}

// The table compares only the message; this checks that the failure matches the ErrOddLengthHex
// definition itself.
TEST(HexTest, OddLengthIsTheFixedError) {
  EXPECT_THAT(HexDecode("abc"), HasError(ErrOddLengthHex));
}

TEST(HexTest, EncodesEveryByteAndDecodesItBack) {
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<uint8_t>(i);
  }
  const std::string text = HexEncode(all);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  // The last four digits belong to bytes 254 and 255, so a high nibble that was lost or swapped
  // shows here.
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  auto got = HexDecode(text);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, all);
}

TEST(HexTest, DecodeToReportsTheFullLengthAndStoresWhatFits) {
  std::array<uint8_t, 2> small{};
  auto n = HexDecodeTo("a1b2c3", small);
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(small, (std::array<uint8_t, 2>{0xa1, 0xb2}));
  // The bad digit sits in the third pair, past the two bytes that fit, so the text must be checked
  // to its end even when nothing more can be stored.
  EXPECT_THAT(HexDecodeTo("a1b2cz", small), ErrorText("encoding/hex: invalid byte: U+007A 'z'"));
}

TEST(HexDigitTest, EveryByte) {
  for (int c = 0; c < 256; ++c) {
    int want = -1;
    if (c >= '0' && c <= '9') {
      want = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      want = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      want = c - 'A' + 10;
    }
    // Where char is signed, the cast turns 128 to 255 into negative values, and these must give -1
    // as well.
    EXPECT_EQ(HexDigit(static_cast<char>(c)), want) << c;
  }
}

}  // namespace
}  // namespace vorla::encoding
