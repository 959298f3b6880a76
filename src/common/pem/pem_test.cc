/*
 * Checks the PEM writer against exact text and the reader against a table of well-formed and
 * malformed input. Marshal and Unmarshal are also run against each other over a range of lengths
 * that crosses several line breaks. Decode is lenient about what surrounds a block and moves on
 * past broken ones, while Unmarshal accepts text before the block but nothing after it, and the
 * tests keep that difference fixed. The table rows with 2000 repeats exercise the answers that
 * Decode remembers between candidates, which must not change any result.
 */
#include "common/pem/pem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::pem {
namespace {

using errors::HasError;
using errors::IsOk;

using testing::BytesOf;

// 32 bytes become 43 Base64 characters and one padding sign, which fits on a single line.
constexpr std::string_view kZeroKeyPEM =
    "-----BEGIN ED25519 PUBLIC KEY-----\n"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"
    "-----END ED25519 PUBLIC KEY-----\n";

TEST(PemTest, MarshalWritesExactBytes) {
  EXPECT_EQ(Marshal("ED25519 PUBLIC KEY", std::vector<uint8_t>(32)), kZeroKeyPEM);
  // The first 48 of the 64 bytes fill a line of 64 slashes. Of the other 16, fifteen give 20
  // slashes and the last byte gives "/w==", hence 21 slashes before "w==".
  EXPECT_EQ(Marshal("ED25519 SIGNATURE", std::vector<uint8_t>(64, 0xff)),
            "-----BEGIN ED25519 SIGNATURE-----\n" + std::string(64, '/') + "\n" +
                std::string(21, '/') + "w==\n-----END ED25519 SIGNATURE-----\n");
  // An empty payload writes no data line, not even a blank one.
  EXPECT_EQ(Marshal("X", {}), "-----BEGIN X-----\n-----END X-----\n");
  EXPECT_EQ(Marshal("X", BytesOf("foobar")), "-----BEGIN X-----\nZm9vYmFy\n-----END X-----\n");
  // 48 bytes fill one line exactly; one more starts a second.
  const std::string line = std::string(64, 'A') + "\n";
  EXPECT_EQ(Marshal("X", std::vector<uint8_t>(48)),
            "-----BEGIN X-----\n" + line + "-----END X-----\n");
  EXPECT_EQ(Marshal("X", std::vector<uint8_t>(49)),
            "-----BEGIN X-----\n" + line + "AA==\n-----END X-----\n");
}

// Lengths 0 to 200 cover all three Base64 padding cases and the line boundaries at 48, 96, 144 and
// 192 bytes.
TEST(PemTest, MarshalThenUnmarshalRoundTripsEveryLength) {
  std::vector<uint8_t> payload;
  for (size_t n = 0; n <= 200; ++n) {
    SCOPED_TRACE(n);
    auto got = Unmarshal("T", Marshal("T", payload));
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, payload);
    // Growing the payload after the check keeps its length equal to `n` at the top of the loop.
    // The cast wraps, so n = 7 adds 270 - 256 = 14, and the varied bytes would reveal lines
    // swapped or lost.
    payload.push_back(static_cast<uint8_t>(n * 37 + 11));
  }
}

// One input for Decode with its expected result. `text` is an owned string because some rows are
// built at run time, and the decoded `rest` is a view into it.
struct DecodeCase {
  const char* name;
  std::string text;
  bool found;
  std::string_view type;   // when found
  std::string_view bytes;  // when found
  std::string_view rest;   // when found
};

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += s;
  }
  return out;
}

// A valid block with payload "bar" that ends the long rows, to show that the search still gets
// there after thousands of failed candidates.
constexpr std::string_view kGoodY = "-----BEGIN Y-----\nYmFy\n-----END Y-----\n";

// In the data, "Zm9v" is "foo" and "YmFy" is "bar". For the unclosed rows, the first candidate's
// data runs up to the later closing line and so contains the dashes of the next opening, which
// makes it fail and lets the next candidate try. In the "a:b" rows the opening lines contain a
// colon and so count as header lines of the candidates before them: with no other line following
// there is no body at all, and with data following the very first candidate succeeds and takes the
// other 1999 lines as headers.
const DecodeCase kDecodeCases[] = {
    {"plain", "-----BEGIN X-----\nZm9v\n-----END X-----\n", true, "X", "foo", ""},
    {"no final line feed", "-----BEGIN X-----\nZm9v\n-----END X-----", true, "X", "foo", ""},
    {"prose before", "some prose\n\nmore: prose\n-----BEGIN X-----\nZm9v\n-----END X-----\n", true,
     "X", "foo", ""},
    {"text after", "-----BEGIN X-----\nZm9v\n-----END X-----\ntail\n", true, "X", "foo", "tail\n"},
    {"extra line feed", "-----BEGIN X-----\nZm9v\n-----END X-----\n\n", true, "X", "foo", "\n"},
    {"empty payload", "-----BEGIN X-----\n-----END X-----\n", true, "X", "", ""},
    {"empty type", "-----BEGIN -----\nZm9v\n-----END -----\n", true, "", "foo", ""},
    {"type with blanks",
     "-----BEGIN ED25519 PUBLIC KEY-----\nZm9v\n-----END ED25519 PUBLIC KEY-----\n", true,
     "ED25519 PUBLIC KEY", "foo", ""},
    {"carriage returns", "-----BEGIN X-----\r\nZm9v\r\nYmFy\r\n-----END X-----\r\n", true, "X",
     "foobar", ""},
    {"blanks after armour", "-----BEGIN X----- \t\nZm9v\n-----END X-----\t \n", true, "X", "foo",
     ""},
    {"blanks in data", "-----BEGIN X-----\n Zm9v\tYmFy \n-----END X-----\n", true, "X", "foobar",
     ""},
    {"data over lines", "-----BEGIN X-----\nZm\n9v\nYg\n==\n-----END X-----\n", true, "X", "foob",
     ""},
    {"headers",
     "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info : a:b \n\nZm9v\n-----END X-----\n", true,
     "X", "foo", ""},
    {"malformed block then good one",
     "-----BEGIN X-----\nZm9v!\n-----END X-----\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", true,
     "Y", "bar", ""},
    {"opening without dashes then good one",
     "-----BEGIN X\nZm9v\n-----END X-----\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", true, "Y",
     "bar", ""},
    {"unclosed block of the same type then good one",
     "-----BEGIN X-----\nZm9v\n-----BEGIN X-----\nYmFy\n-----END X-----\n", true, "X", "bar", ""},
    {"unclosed block then good one",
     "-----BEGIN X-----\nZm9v\n-----BEGIN Y-----\nYmFy\n-----END Y-----\n", true, "Y", "bar", ""},

    {"empty", "", false, "", "", ""},
    {"no armour", "Zm9v\n", false, "", "", ""},
    {"opening not at line start", "x-----BEGIN X-----\nZm9v\n-----END X-----\n", false, "", "", ""},
    {"closing line with more text", "-----BEGIN X-----\nZm9v\n-----END X----- x\n", false, "", "",
     ""},
    {"closing line with text right after the dashes", "-----BEGIN X-----\nZm9v\n-----END X-----x",
     false, "", "", ""},
    {"closing of another type", "-----BEGIN X-----\nZm9v\n-----END Y-----\n", false, "", "", ""},
    {"closing type longer", "-----BEGIN X-----\nZm9v\n-----END XY-----\n", false, "", "", ""},
    {"closing cut short", "-----BEGIN X-----\nZm9v\n-----END X----\n", false, "", "", ""},
    {"bad base64", "-----BEGIN X-----\nZm9v=\n-----END X-----\n", false, "", "", ""},
    {"only opening", "-----BEGIN X-----", false, "", "", ""},
    {"ends in headers", "-----BEGIN X-----\nA: b\n", false, "", "", ""},
    // After headers the closing armour must follow a line feed of the data.
    {"headers then closing", "-----BEGIN X-----\nA: b\n-----END X-----\n", false, "", "", ""},
    {"no closing", "-----BEGIN X-----\nZm9v\n", false, "", "", ""},

    // Many malformed candidates share their later lines; each is still judged on its own.
    {"many unclosed, then good", times("-----BEGIN X-----\nZm9v\n", 2000).append(kGoodY), true, "Y",
     "bar", ""},
    {"many unclosed only", times("-----BEGIN X-----\n", 2000), false, "", "", ""},
    {"many opening, one closing", times("-----BEGIN X-----\n", 2000) + "-----END X-----\nz", true,
     "X", "", "z"},
    {"many payloads that do not decode",
     times("-----BEGIN X-----\nZm9v=\n", 2000) + "-----END X-----\n", false, "", "", ""},
    {"header lines to the end", times("-----BEGIN a:b-----\n", 2000), false, "", "", ""},
    {"many header lines, then data",
     times("-----BEGIN a:b-----\n", 2000) + "\nZm9v\n-----END a:b-----\n", true, "a:b", "foo", ""},
    {"many closings of other types",
     times("-----BEGIN X-----\nZm9v\n-----END Z-----\n", 2000).append(kGoodY), true, "Y", "bar",
     ""},
};

TEST(PemTest, Decode) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const auto got = Decode(c.text);
    // Stops the test on a mismatch, since the checks below dereference the result.
    ASSERT_EQ(got.has_value(), c.found);
    if (!c.found) {
      continue;
    }
    EXPECT_EQ(got->block.Type, c.type);
    EXPECT_EQ(got->block.Bytes, BytesOf(c.bytes));
    EXPECT_EQ(got->rest, c.rest);
    // Equal end pointers prove that `rest` is a suffix of the input itself and not a copy, even
    // when it is empty. A caller can therefore decode block after block by passing `rest` back in.
    EXPECT_EQ(got->rest.data() + got->rest.size(), c.text.data() + c.text.size());
  }
}

// Each header splits at its first colon only, so "DEK-Info : a:b " keeps the second colon in its
// value and loses the blanks around both parts. The empty line has no colon and so ends the
// headers.
TEST(PemTest, DecodeKeepsTrimmedHeaders) {
  const auto got = Decode(
      "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info : a:b \n\nZm9v\n-----END X-----\n");
  ASSERT_TRUE(got.has_value());
  using H = std::pair<std::string, std::string>;
  EXPECT_THAT(got->block.Headers,
              ::testing::ElementsAre(H{"Proc-Type", "4,ENCRYPTED"}, H{"DEK-Info", "a:b"}));
}

TEST(PemTest, Unmarshal) {
  // An owned string, because the cases below append to it with +, which a string_view does not
  // offer.
  const std::string key(kZeroKeyPEM);
  auto got = Unmarshal("ED25519 PUBLIC KEY", key);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, std::vector<uint8_t>(32));
  // Text before the block is skipped, unlike text after it.
  EXPECT_THAT(Unmarshal("ED25519 PUBLIC KEY", "prose\n" + key), IsOk());

  // The line feed that ends the closing line belongs to the block; a second one is already
  // trailing text.
  EXPECT_THAT(Unmarshal("ED25519 PUBLIC KEY", key + "\n"), HasError(internal::errTrailingGarbage));
  // The key text ends in a line feed, so this blank starts a new line. A blank on the closing line
  // itself would be accepted.
  EXPECT_THAT(Unmarshal("ED25519 PUBLIC KEY", key + " "), HasError(internal::errTrailingGarbage));
  // Trailing text is checked before the type.
  EXPECT_THAT(Unmarshal("ED25519 SIGNATURE", key + "\n"), HasError(internal::errTrailingGarbage));
  EXPECT_THAT(Unmarshal("ED25519 SIGNATURE", key), HasError(internal::errMalformedPEM));
  // The type must match in full; a prefix of it is not enough.
  EXPECT_THAT(Unmarshal("ED25519 PUBLIC KE", key), HasError(internal::errMalformedPEM));
  EXPECT_THAT(Unmarshal("ED25519 PUBLIC KEY", "AAAA\n"), HasError(internal::errNilPEM));
  EXPECT_THAT(Unmarshal("ED25519 PUBLIC KEY", ""), HasError(internal::errNilPEM));
}

// The other tests name the errors by their definitions and would not notice a changed message, so
// the texts are spelled out here.
TEST(PemTest, ErrorTexts) {
  EXPECT_EQ(Error(internal::errNilPEM).Message(), "pem: data does not contain a block");
  EXPECT_EQ(Error(internal::errTrailingGarbage).Message(), "pem: data has trailing garbage");
  EXPECT_EQ(Error(internal::errMalformedPEM).Message(), "pem: malformed, unexpected type");
}

}  // namespace
}  // namespace vorla::pem
