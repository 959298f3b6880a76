#include "platform/encoding/base64.h"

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
using errors::IsOk;

using testing::BytesOf;

enum Kind { kCanonical, kValid, kInvalid };

struct Case {
  Kind kind;
  std::string_view text;
  std::string_view bytes;  // kCanonical, kValid: the decoded bytes
  size_t offset;           // kInvalid: the reported offset
};

// Offsets count every input byte, line breaks included. A bad character is reported at its
// own offset, a "=" outside the last two places of the final quantum at the "=", anything
// after the fill at its first such character, a text that ends inside a quantum with no fill
// at the quantum's first character, and one that ends after a single "=" where two are
// needed at the length of the text.
constexpr Case kCases[] = {
    // RFC 4648 section 10.
    {kCanonical, "", "", 0},
    {kCanonical, "Zg==", "f", 0},
    {kCanonical, "Zm8=", "fo", 0},
    {kCanonical, "Zm9v", "foo", 0},
    {kCanonical, "Zm9vYg==", "foob", 0},
    {kCanonical, "Zm9vYmE=", "fooba", 0},
    {kCanonical, "Zm9vYmFy", "foobar", 0},
    // The two characters beyond the letters and digits.
    {kCanonical, "+/8=", "\xfb\xff", 0},
    {kCanonical, "////", "\xff\xff\xff", 0},
    {kCanonical, "AAAA", std::string_view("\0\0\0", 3), 0},

    // Line breaks anywhere, also inside and after the fill.
    {kValid, "Zm9v\nYmFy", "foobar", 0},
    {kValid, "\r\nZg==\r\n", "f", 0},
    {kValid, "Z\ng=\r=\n", "f", 0},
    {kValid, "Zm\r\n\r\n9v", "foo", 0},
    {kValid, "\n", "", 0},
    {kValid, "\r\n\r\n", "", 0},
    // Unused low bits of the last character need not be zero.
    {kValid, "Zh==", "f", 0},
    {kValid, "Zm9=", "fo", 0},
    {kValid, "Zm9vYmF=", "fooba", 0},

    // Characters outside the alphabet, at their own offset.
    {kInvalid, "Zm-v", "", 2},
    {kInvalid, "Zm_v", "", 2},
    {kInvalid, " Zg==", "", 0},
    {kInvalid, "Zg== ", "", 4},
    {kInvalid, "Zm9v\tYmFy", "", 4},
    {kInvalid, std::string_view("Zm9v\0", 5), "", 4},
    {kInvalid, "Zm9v\x80", "", 4},
    {kInvalid, "Zm\n9-", "", 4},
    // "=" out of place.
    {kInvalid, "=", "", 0},
    {kInvalid, "====", "", 0},
    {kInvalid, "Z===", "", 1},
    {kInvalid, "Zm9v=", "", 4},
    {kInvalid, "Zm9vYmFy==", "", 8},
    {kInvalid, "Zg=a", "", 3},
    {kInvalid, "Zg=\nA", "", 4},
    // Anything after the fill.
    {kInvalid, "Zg==Zg==", "", 4},
    {kInvalid, "Zm8=Zm8=", "", 4},
    {kInvalid, "Zm8==", "", 4},
    {kInvalid, "Zg==\n=", "", 5},
    // Text that ends inside a quantum without its fill, at the quantum's start.
    {kInvalid, "Z", "", 0},
    {kInvalid, "Zg", "", 0},
    {kInvalid, "Zm9", "", 0},
    {kInvalid, "Zm9vYmF", "", 4},
    {kInvalid, "Zm9vY\n", "", 4},
    {kInvalid, "Zm9v\nY", "", 5},
    {kInvalid, "Zm9v\r\nYm\nF", "", 6},
    {kInvalid, "\nZm", "", 1},
    // A single "=" where two are needed, at the length of the text.
    {kInvalid, "Zg=", "", 3},
    {kInvalid, "Zg=\n", "", 4},
    {kInvalid, "Zm9vYg=", "", 7},
};

TEST(Base64Test, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    auto got = Base64Decode(c.text);
    if (c.kind == kInvalid) {
      EXPECT_THAT(got, ErrorText("illegal base64 data at input byte " + std::to_string(c.offset)));
      continue;
    }
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, BytesOf(c.bytes));
    if (c.kind == kCanonical) {
      EXPECT_EQ(Base64Encode(BytesOf(c.bytes)), c.text);
    }
  }
}

TEST(Base64Test, RoundTripsEveryLengthWithAndWithoutLineBreaks) {
  std::vector<uint8_t> data;
  uint32_t x = 1;
  for (size_t n = 0; n <= 100; ++n) {
    SCOPED_TRACE(n);
    const std::string text = Base64Encode(data);
    ASSERT_EQ(text.size(), Base64EncodedLen(n));
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    auto got = Base64Decode(text);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, data);

    std::string broken;
    for (size_t i = 0; i < text.size(); ++i) {
      broken += text[i];
      if (i % 7 == 3) {
        broken += (i % 2 != 0) ? "\r\n" : "\n";
      }
    }
    got = Base64Decode(broken);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, data);

    x = x * 1103515245 + 12345;
    data.push_back(static_cast<uint8_t>(x >> 16));
  }
}

TEST(Base64Test, DecodeToReportsTheFullLengthAndStoresWhatFits) {
  const std::string text = "Zm9vYmFy";  // foobar

  std::array<uint8_t, 4> small{};
  auto n = Base64DecodeTo(text, small);
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 6u);
  EXPECT_EQ(small, (std::array<uint8_t, 4>{'f', 'o', 'o', 'b'}));

  std::array<uint8_t, 8> large{};
  n = Base64DecodeTo(text, large);
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 6u);
  EXPECT_EQ(large, (std::array<uint8_t, 8>{'f', 'o', 'o', 'b', 'a', 'r', 0, 0}));

  // The whole text is checked even when nothing is stored.
  EXPECT_THAT(Base64DecodeTo("Zm9vYmF-", {}), ErrorText("illegal base64 data at input byte 7"));
  n = Base64DecodeTo(text, {});
  ASSERT_THAT(n, IsOk());
  EXPECT_EQ(*n, 6u);
}

}  // namespace
}  // namespace vorla::encoding
