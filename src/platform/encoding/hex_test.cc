#include "platform/encoding/hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "testing/matchers.h"

namespace vorla::encoding {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

enum Kind { kCanonical, kValid, kInvalid };

struct Case {
  Kind kind;
  std::string_view text;
  std::string_view bytes;  // kCanonical, kValid: the decoded bytes
  std::string_view err;    // kInvalid: the message
};

constexpr std::string_view kOdd = "encoding/hex: odd length hex string";

constexpr Case kCases[] = {
    {kCanonical, "", "", ""},
    {kCanonical, "00", std::string_view("\0", 1), ""},
    {kCanonical, "0123456789abcdef", "\x01\x23\x45\x67\x89\xab\xcd\xef", ""},
    {kCanonical, "ff7f80", "\xff\x7f\x80", ""},

    {kValid, "ABCDEF", "\xab\xcd\xef", ""},
    {kValid, "aBcD", "\xab\xcd", ""},

    {kInvalid, "zz", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kInvalid, "0g", "", "encoding/hex: invalid byte: U+0067 'g'"},
    {kInvalid, "g0", "", "encoding/hex: invalid byte: U+0067 'g'"},
    {kInvalid, "0x00", "", "encoding/hex: invalid byte: U+0078 'x'"},
    {kInvalid, "ab cd", "", "encoding/hex: invalid byte: U+0020 ' '"},
    {kInvalid, "00\n", "", "encoding/hex: invalid byte: U+000A '\\n'"},
    {kInvalid, "'0", "", "encoding/hex: invalid byte: U+0027 '\\''"},
    {kInvalid, "\x80\x80", "", "encoding/hex: invalid byte: U+0080 '\\x80'"},
    // Walked pairwise from the start: the first bad character wins.
    {kInvalid, "0-zz", "", "encoding/hex: invalid byte: U+002D '-'"},
    // A bad character is reported in preference to an odd length, also as the last one.
    {kInvalid, "zab", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kInvalid, "abz", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kInvalid, "z", "", "encoding/hex: invalid byte: U+007A 'z'"},
    {kInvalid, "a", "", kOdd},
    {kInvalid, "abc", "", kOdd},
};

TEST(HexTest, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    auto got = HexDecode(c.text);
    if (c.kind == kInvalid) {
      EXPECT_THAT(got, ErrorText(std::string(c.err)));
      continue;
    }
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, bytesOf(c.bytes));
    if (c.kind == kCanonical) {
      EXPECT_EQ(HexEncode(bytesOf(c.bytes)), c.text);
    }
  }
}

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
    EXPECT_EQ(HexDigit(static_cast<char>(c)), want) << c;
  }
}

}  // namespace
}  // namespace vorla::encoding
