/*
 * Checks Hash against known SHA-512/256 digests and takes it through its binary, hexadecimal,
 * Base64, JSON and CBOR forms. The hashing tests compare digests of byte pieces, of a CBOR value
 * and of no input at all. The decoding tests start from a valid digest and require that a refused
 * input returns the expected error and leaves the old value in place. Pointer stands in for a
 * record with a Hash field, so that the JSON and CBOR codecs are tested through a field table.
 */
#include "common/crypto/hash/hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/cbor/cbor.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/fields/fields.h"
#include "platform/json/json.h"
#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::hash {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

constexpr const char* kEmptyHex =
    "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a";
// The digest of "abc"; the decoding tests also use it as a sample value that is neither zero nor
// the empty digest.
constexpr const char* kAbcHex = "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23";

using testing::BytesOf;

Hash fromHex(std::string_view hex) {
  Hash h;
  // EXPECT rather than ASSERT, because googletest's ASSERT macros work only in functions that
  // return void. After a failure the hash is still returned and the test goes on.
  EXPECT_THAT(h.UnmarshalHex(hex), IsOk());
  return h;
}

// Pointer is a record that refers to other data by digest.
struct Pointer {
  Hash Root;
};
constexpr auto FieldsOf(const Pointer*) { return fields::Table(fields::F("root", &Pointer::Root)); }

TEST(HashTest, EmptyIsTheDigestOfNoBytes) {
  Init();
  Hash h;
  // A new Hash is 32 zero bytes, which is a different value from the digest of no bytes, so
  // IsEmpty is false until Empty has run.
  EXPECT_FALSE(h.IsEmpty());
  EXPECT_EQ(h.String(), std::string(64, '0'));
  h.Empty();
  EXPECT_EQ(h.String(), kEmptyHex);
  EXPECT_TRUE(h.IsEmpty());

  Hash none;
  none.FromBytes();
  EXPECT_TRUE(none.Equal(&h));
  Hash nothing;
  // Two pieces without bytes add nothing to the input, so the result is the same as with no
  // pieces.
  nothing.FromBytes(BytesOf(""), BytesOf(""));
  EXPECT_TRUE(nothing.IsEmpty());
  // One bit away from the empty digest, at either end.
  for (size_t i : {size_t{0}, Hash::kSize - 1}) {
    std::vector<uint8_t> b = h.MarshalBinary();
    // Flips the top bit of byte 0, then of byte 31 in a fresh copy. A comparison that skipped
    // either end would still call the hashes equal.
    b[i] ^= 0x80;
    Hash near;
    ASSERT_THAT(near.UnmarshalBinary(b), IsOk());
    EXPECT_FALSE(near.IsEmpty());
    EXPECT_FALSE(near.Equal(&h));
  }
}

TEST(HashTest, FromBytesHashesTheConcatenation) {
  Hash whole, split, single;
  whole.FromBytes(BytesOf("abc"));
  split.FromBytes(BytesOf("ab"), BytesOf("c"));
  single.FromBytes(BytesOf("a"), BytesOf("b"), BytesOf("c"));
  EXPECT_EQ(whole.String(), kAbcHex);
  EXPECT_TRUE(split.Equal(&whole));
  EXPECT_TRUE(single.Equal(&whole));
  Hash other;
  other.FromBytes(BytesOf("ab"));
  EXPECT_FALSE(other.Equal(&whole));
}

TEST(HashTest, FromHashesTheCanonicalCbor) {
  // The text "abc" is the CBOR bytes 63 61 62 63.
  Hash fromValue, fromCbor;
  fromValue.From(std::string("abc"));
  // 0x63 is the CBOR head of a text string (0x60) plus its length 3, so From must hash four bytes
  // and not the three of "abc".
  fromCbor.FromBytes(std::vector<uint8_t>{0x63, 'a', 'b', 'c'});
  EXPECT_TRUE(fromValue.Equal(&fromCbor));
  // SHA-512/256 of "cabc", as computed by another implementation.
  EXPECT_EQ(fromValue.String(), "f28f12330e4150ed00604572dcd140d0c54329689f45780d8fe70a997c170a95");
}

TEST(HashTest, EqualWithAbsentOtherIsFalse) {
  const Hash zero;
  // An absent hash differs even from the all-zero one, so null is never taken for a default value.
  EXPECT_FALSE(zero.Equal(nullptr));
  EXPECT_TRUE(zero.Equal(&zero));
  Hash empty;
  empty.Empty();
  EXPECT_FALSE(empty.Equal(nullptr));
}

TEST(HashTest, TextAndBinaryFormsRoundTrip) {
  const Hash h = fromHex(kAbcHex);
  const std::string text = h.MarshalText();
  EXPECT_EQ(text, encoding::Base64Encode(h.Bytes()));
  // 32 bytes are ten groups of 3 and 2 left over: eleven groups of 4 characters, the last padded
  // with one "=".
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  Hash back;
  ASSERT_THAT(back.UnmarshalText(text), IsOk());
  EXPECT_TRUE(back.Equal(&h));
  Hash bin;
  ASSERT_THAT(bin.UnmarshalBinary(h.MarshalBinary()), IsOk());
  EXPECT_TRUE(bin.Equal(&h));
}

TEST(HashTest, MalformedInputLeavesTheHashUnchanged) {
  // 31, 32 and 33 bytes all take 44 Base64 characters, so the length of the text cannot tell them
  // apart; only the decoded size can.
  const std::string b31 = encoding::Base64Encode(std::vector<uint8_t>(31, 1));
  const std::string b33 = encoding::Base64Encode(std::vector<uint8_t>(33, 1));
  std::string badHex(64, 'a');
  // The bad digit comes last, after 31 good bytes, so decoding straight into the hash would show
  // up as a changed value.
  badHex.back() = 'z';
  struct Case {
    const char* name;
    std::function<Status(Hash&)> unmarshal;
    const char* want;
  };
  // Errors of the decoders win over the size check: 63 digits report an odd length, while 62
  // digits decode to 31 bytes and are then malformed.
  const Case kCases[] = {
      {"31 bytes", [](Hash& h) { return h.UnmarshalBinary(std::vector<uint8_t>(31)); },
       "hash: malformed hash"},
      {"33 bytes", [](Hash& h) { return h.UnmarshalBinary(std::vector<uint8_t>(33)); },
       "hash: malformed hash"},
      {"no bytes", [](Hash& h) { return h.UnmarshalBinary({}); }, "hash: malformed hash"},
      {"text of 31 bytes", [&](Hash& h) { return h.UnmarshalText(b31); }, "hash: malformed hash"},
      {"text of 33 bytes", [&](Hash& h) { return h.UnmarshalText(b33); }, "hash: malformed hash"},
      {"empty text", [](Hash& h) { return h.UnmarshalText(""); }, "hash: malformed hash"},
      {"bad Base64", [](Hash& h) { return h.UnmarshalText("U0VDUkVU!"); },
       "illegal base64 data at input byte 8"},
      {"62 hex digits", [](Hash& h) { return h.UnmarshalHex(std::string(62, 'a')); },
       "hash: malformed hash"},
      {"66 hex digits", [](Hash& h) { return h.UnmarshalHex(std::string(66, 'a')); },
       "hash: malformed hash"},
      {"odd hex", [](Hash& h) { return h.UnmarshalHex(std::string(63, 'a')); },
       "encoding/hex: odd length hex string"},
      {"bad hex", [&](Hash& h) { return h.UnmarshalHex(badHex); },
       "encoding/hex: invalid byte: U+007A 'z'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Hash h = fromHex(kAbcHex);
    EXPECT_THAT(c.unmarshal(h), ErrorText(c.want));
    EXPECT_EQ(h.String(), kAbcHex);
  }
  Hash h;
  EXPECT_THAT(h.UnmarshalBinary(std::vector<uint8_t>(33)), HasError(ErrMalformed));
}

TEST(HashTest, JsonCarriesBase64AndCborABinaryString) {
  Pointer p{fromHex(kAbcHex)};
  const std::string json = json::Marshal(p);
  EXPECT_EQ(json, "{\"root\":\"" + p.Root.MarshalText() + "\"}");
  Pointer fromJson;
  ASSERT_THAT(json::Unmarshal(json, fromJson), IsOk());
  EXPECT_TRUE(fromJson.Root.Equal(&p.Root));

  const std::vector<uint8_t> cbor = cbor::Marshal(p);
  // a1 is a map of one pair, 64 a text of 4 bytes ("root" is 72 6f 6f 74), and 58 20 a byte string
  // of 32 bytes.
  EXPECT_EQ(encoding::HexEncode(cbor), std::string("a164726f6f745820") + kAbcHex);
  Pointer fromCbor;
  ASSERT_THAT(cbor::Unmarshal(cbor, fromCbor), IsOk());
  EXPECT_TRUE(fromCbor.Root.Equal(&p.Root));

  // A byte string of 31 bytes, and JSON text of 33 bytes.
  Pointer bad;
  // 58 1f announces 31 bytes and 62 digits supply them, so the CBOR is well formed and the refusal
  // comes from the size of the hash.
  EXPECT_THAT(
      cbor::Unmarshal(encoding::HexDecode("a164726f6f74581f" + std::string(62, '0')).value(), bad),
      HasError(ErrMalformed));
  const std::string long_text = encoding::Base64Encode(std::vector<uint8_t>(33));
  EXPECT_THAT(json::Unmarshal("{\"root\":\"" + long_text + "\"}", bad), HasError(ErrMalformed));
}

}  // namespace
}  // namespace vorla::hash
