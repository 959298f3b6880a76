/*
 * Checks the binary, CBOR, Base64, JSON and hexadecimal forms of a namespace, then its comparison
 * and its conversion to a public key. Most values come from counting, whose 32 bytes all differ,
 * so a lost, repeated or swapped byte changes the result. The malformed cases decode over such a
 * value to see that a failure leaves it alone.
 */
#include "common/namespace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "testing/matchers.h"

namespace vorla::common {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// counting is the namespace whose bytes are first, first+1, ...
Namespace counting(uint8_t first) {
  std::vector<uint8_t> b(Namespace::kSize);
  for (size_t i = 0; i < b.size(); ++i) {
    // The cast wraps at 256: counting(0xf0) runs from f0 to ff and then from 00 to 0f.
    b[i] = static_cast<uint8_t>(first + i);
  }
  Namespace ns;
  EXPECT_THAT(ns.UnmarshalBinary(b), IsOk());
  return ns;
}

TEST(NamespaceTest, FormsOfTheZeroNamespace) {
  Namespace zero;
  EXPECT_EQ(zero.String(), std::string(64, '0'));
  // 32 bytes are 256 bits, which fill 43 characters of six bits, the last one partly; one "="
  // completes the 44. A zero group is written as A.
  EXPECT_EQ(zero.MarshalText(), std::string(43, 'A') + "=");
  EXPECT_EQ(json::Marshal(zero), "\"" + std::string(43, 'A') + "=\"");
}

TEST(NamespaceTest, FormsRoundTrip) {
  const Namespace ns = counting(0xe0);
  EXPECT_EQ(ns.String(), "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_EQ(ns.MarshalBinary(), std::vector<uint8_t>(ns.Bytes().begin(), ns.Bytes().end()));

  // In CBOR, 0x58 opens a byte string whose length is in the next byte, here 0x20 for 32.
  std::vector<uint8_t> wantCbor = {0x58, 0x20};
  wantCbor.insert(wantCbor.end(), ns.Bytes().begin(), ns.Bytes().end());
  EXPECT_EQ(cbor::Marshal(ns), wantCbor);
  Namespace fromCbor;
  ASSERT_THAT(cbor::Unmarshal(wantCbor, fromCbor), IsOk());
  EXPECT_EQ(fromCbor, ns);

  Namespace fromText;
  ASSERT_THAT(fromText.UnmarshalText(ns.MarshalText()), IsOk());
  EXPECT_EQ(fromText, ns);
  Namespace fromJson;
  ASSERT_THAT(json::Unmarshal(json::Marshal(ns), fromJson), IsOk());
  EXPECT_EQ(fromJson, ns);
}

TEST(NamespaceTest, MalformedInputLeavesValueUnchanged) {
  struct Case {
    const char* name;
    bool text;  // UnmarshalText of `input`, else UnmarshalBinary of its bytes
    std::string input;
    std::string wantErr;
  };
  // Base64 of 31, 32 or 33 bytes is 44 characters long in each case, so only the decoded size can
  // tell them apart. The 43 characters without padding make ten full groups of four, and the error
  // points at byte 40, where the incomplete group starts.
  const Case cases[] = {
      {"text of 31 bytes", true, encoding::Base64Encode(std::vector<uint8_t>(31, 1)),
       "malformed namespace"},
      {"text of 33 bytes", true, encoding::Base64Encode(std::vector<uint8_t>(33, 1)),
       "malformed namespace"},
      {"text of no bytes", true, "", "malformed namespace"},
      {"not Base64", true, "AAA-" + std::string(40, 'A'), "illegal base64 data at input byte 3"},
      {"unpadded", true, std::string(43, 'A'), "illegal base64 data at input byte 40"},
      {"31 bytes", false, std::string(31, 'x'), "malformed namespace"},
      {"33 bytes", false, std::string(33, 'x'), "malformed namespace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Namespace ns = counting(7);
    Status st = c.text ? ns.UnmarshalText(c.input)
                       : ns.UnmarshalBinary(std::vector<uint8_t>(c.input.begin(), c.input.end()));
    EXPECT_THAT(st, ErrorText(c.wantErr));
    EXPECT_EQ(ns, counting(7));
  }
  Namespace ns;
  EXPECT_THAT(ns.UnmarshalBinary(std::vector<uint8_t>(33)), HasError(ErrMalformedNamespace));
  // The header announces 0x1f, or 31, bytes and the resize supplies exactly that many, so the CBOR
  // is well formed and only the length is wrong for a namespace.
  const std::vector<uint8_t> shortCbor = {0x58, 0x1f};
  std::vector<uint8_t> in = shortCbor;
  in.resize(2 + 31);
  EXPECT_THAT(cbor::Unmarshal(in, ns), HasError(ErrMalformedNamespace));
}

TEST(NamespaceTest, Equal) {
  const Namespace zero;
  const Namespace a = counting(1);
  Namespace lastDiffers = a;
  std::vector<uint8_t> b = a.MarshalBinary();
  // The last byte goes from 0x20 to 0x21, so a comparison that stopped short of byte 32 would call
  // the two equal.
  b.back() ^= 1;
  ASSERT_THAT(lastDiffers.UnmarshalBinary(b), IsOk());

  EXPECT_FALSE(zero.Equal(nullptr));
  EXPECT_FALSE(a.Equal(nullptr));
  EXPECT_TRUE(zero.Equal(&zero));
  // A copy has another address, so this passes only if the bytes are compared and not the
  // pointers.
  const Namespace copy = a;
  EXPECT_TRUE(a.Equal(&copy));
  EXPECT_FALSE(a.Equal(&lastDiffers));
  EXPECT_FALSE(a.Equal(&zero));
}

TEST(NamespaceTest, ToRuntimeIDKeepsTheBytes) {
  for (const Namespace& ns : {Namespace(), counting(0xf0)}) {
    Result<signature::PublicKey> id = ns.ToRuntimeID();
    // ASSERT ends the test on an error, because the next line reads the value inside id.
    ASSERT_THAT(id, IsOk());
    EXPECT_EQ(id->Bytes(), ns.Bytes());
  }
}

}  // namespace
}  // namespace vorla::common
