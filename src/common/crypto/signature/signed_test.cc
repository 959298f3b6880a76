/*
 * Builds signed envelopes with a fixed in-memory key and checks how they open, singly and in a
 * batch, and how they look in JSON, CBOR, PEM and indented print. The sign helper signs a blob
 * under one of two contexts, which a global test environment passes to NewContext before the first
 * test. The opening tests then spoil one part at a time, such as the blob, the key or the context.
 * An absent blob is kept apart from an empty one.
 */
#include "common/crypto/signature/signed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/pretty_signed.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/pem/pem.h"
#include "ed25519/ed25519.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::signature {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

constexpr Context kContext{"vorla-test/signed: body"};
constexpr Context kOtherContext{"vorla-test/signed: other"};

class SignedContexts : public ::testing::Environment {
 public:
  void SetUp() override {
    NewContext(kContext.String());
    NewContext(kOtherContext.String());
  }
};
// Runs during static initialisation, before RUN_ALL_TESTS. GoogleTest takes ownership of the
// environment, so it must not be deleted here.
const auto* const kSignedContexts = ::testing::AddGlobalTestEnvironment(new SignedContexts);

struct Body {
  uint64_t N = 0;
  std::string S;
  friend bool operator==(const Body&, const Body&) = default;
};
// The pointer is only a tag that selects the table by type. Argument-dependent lookup finds it, so
// it belongs in Body's own namespace. "n" and "s" become the keys in the encoded forms.
constexpr auto FieldsOf(const Body*) {
  return fields::Table(fields::F("n", &Body::N), fields::F("s", &Body::S));
}

using testing::AsBytes;

const memory::Signer& theSigner() {
  // The seed is the bytes 0 to 31, so the key is the same on each run. The signer is built on
  // first use and never destroyed, which keeps the returned reference valid until the process
  // ends.
  static const memory::Signer* s = [] {
    std::array<uint8_t, 32> seed;
    for (size_t i = 0; i < seed.size(); ++i) {
      seed[i] = static_cast<uint8_t>(i);
    }
    return new memory::Signer(ed25519::NewKeyFromSeed(seed));
  }();
  return *s;
}

// sign seals `blob` (absent when null) under `context`.
Signed sign(const Context& context, const std::vector<uint8_t>* blob) {
  // A null blob and an empty vector both sign the empty message; they differ only in whether Blob
  // is set.
  Signed s;
  std::span<const uint8_t> msg;
  if (blob != nullptr) {
    s.Blob = *blob;
    msg = *blob;
  }
  Result<RawSignature> sig = theSigner().ContextSign(context, msg);
  // EXPECT and not ASSERT, since the ASSERT macros need a function returning void. The ok() test
  // below then keeps a failed result from being dereferenced.
  EXPECT_THAT(sig, IsOk());
  s.Signature.PublicKey = theSigner().Public();
  if (sig.ok()) {
    s.Signature.RawSignature = *sig;
  }
  return s;
}

TEST(SignatureTest, VerifyAndSanityCheck) {
  const Signed s = sign(kContext, nullptr);
  EXPECT_TRUE(s.Signature.Verify(kContext, {}));
  EXPECT_FALSE(s.Signature.Verify(kOtherContext, {}));
  EXPECT_FALSE(s.Signature.Verify(kContext, AsBytes("x")));
  EXPECT_THAT(s.Signature.SanityCheck(theSigner().Public()), IsOk());
  EXPECT_THAT(s.Signature.SanityCheck(PublicKey()), HasError(ErrPublicKeyMismatch));
  EXPECT_THAT(s.Signature.SanityCheck(PublicKey()), ErrorText("signature: public key mismatch"));
}

TEST(SignedTest, OpenVerifiesThenDecodes) {
  const Body want{7, "seven"};
  const std::vector<uint8_t> good = cbor::Marshal(want);
  std::vector<uint8_t> altered = good;
  // Turns the final 'n' of "seven" (0x6e) into 'o' (0x6f). The blob is still valid CBOR for a
  // Body, so only the signature check can refuse it.
  altered.back() ^= 1;
  const std::vector<uint8_t> empty;
  const std::vector<uint8_t> notARecord = cbor::Marshal(std::string("text"));
  const Body untouched{99, "untouched"};

  Signed alteredEnvelope = sign(kContext, &good);
  alteredEnvelope.Blob = altered;
  // An absent blob is verified as the empty message, while this signature covers the encoded body,
  // so removing the blob breaks it.
  Signed absentButSignedNonEmpty = sign(kContext, &good);
  absentButSignedNonEmpty.Blob.reset();
  Signed otherKey = sign(kContext, &good);
  otherKey.Signature.PublicKey = memory::NewTestSigner("signed_test other")->Public();

  struct Case {
    const char* name;
    Signed envelope;
    Context context;
    const errors::Def* err;  // null: opens
    // What the destination holds after the call: `untouched` for a failure, and also for an absent
    // blob, which opens without writing anything.
    Body want;
  };
  const Case kCases[] = {
      {"valid", sign(kContext, &good), kContext, nullptr, want},
      {"other context", sign(kContext, &good), kOtherContext, &ErrVerifyFailed, untouched},
      {"altered blob", alteredEnvelope, kContext, &ErrVerifyFailed, untouched},
      {"other key", otherKey, kContext, &ErrVerifyFailed, untouched},
      {"absent blob, signed empty", sign(kContext, nullptr), kContext, nullptr, untouched},
      {"absent blob, signed non-empty", absentButSignedNonEmpty, kContext, &ErrVerifyFailed,
       untouched},
      {"empty blob", sign(kContext, &empty), kContext, &cbor::ErrEOF, untouched},
  };
  const auto expect = [&](const Case& c, const Status& st, const Body& got) {
    if (c.err == nullptr) {
      EXPECT_THAT(st, IsOk());
    } else {
      EXPECT_THAT(st, HasError(*c.err));
    }
    EXPECT_EQ(got, c.want);
  };
  std::vector<VerifyRequest> requests;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A recognisable non-default value tells a destination that was left alone from one that was
    // reset.
    Body got = untouched;
    expect(c, c.envelope.Open(c.context, got), got);
    // The request points into the envelope and the context, so c must be a reference into kCases;
    // a copy made per round would be gone before VerifyMany runs.
    requests.push_back(c.envelope.Request(c.context));
  }
  // The same outcomes when the signatures are checked together first.
  bool verified[std::size(kCases)];
  // Answers match requests by index, and requests were pushed in kCases order, so verified[i]
  // belongs to kCases[i].
  VerifyMany(requests, verified);
  for (size_t i = 0; i < std::size(kCases); i++) {
    SCOPED_TRACE(std::string(kCases[i].name) + ", verified together");
    Body got = untouched;
    expect(kCases[i], kCases[i].envelope.OpenVerified(verified[i], got), got);
  }

  Body got;
  // The signature is good here, so the error is the decoder's: a text string where a record is
  // expected.
  EXPECT_THAT(sign(kContext, &notARecord).Open(kContext, got),
              ErrorText("cbor: cannot unmarshal UTF-8 text string into Body"));
}

TEST(SignedTest, JsonForm) {
  const std::vector<uint8_t> blob = {0xa1, 0x61, 0x6e, 0x07};  // {"n": 7}
  const Signed s = sign(kContext, &blob);
  const std::string key = s.Signature.PublicKey.MarshalText();
  const std::string sig = s.Signature.RawSignature.MarshalText();
  const std::string text = json::Marshal(s);
  EXPECT_EQ(text, "{\"untrusted_raw_value\":\"oWFuBw==\",\"signature\":{\"public_key\":\"" + key +
                      "\",\"signature\":\"" + sig + "\"}}");

  struct Case {
    const char* name;
    std::string json;
    std::optional<std::vector<uint8_t>> blob;
  };
  // Several variants reuse the tail of `text` from "public_key" on, closing braces included, so
  // only the head changes. Null and a missing key give no blob, while "" gives one of zero bytes.
  const Case kCases[] = {
      {"as written", text, blob},
      {"keys ignoring case",
       "{\"Untrusted_Raw_Value\":\"oWFuBw==\",\"SIGNATURE\":{\"Public_Key\":\"" + key +
           "\",\"Signature\":\"" + sig + "\"}}",
       blob},
      {"line breaks in Base64",
       "{\"untrusted_raw_value\":\"oWFu\\r\\nBw==\",\"signature\":{" +
           text.substr(text.find("\"public_key\"")),
       blob},
      {"unknown keys",
       "{\"version\":1,\"untrusted_raw_value\":\"oWFuBw==\",\"signature\":{" +
           text.substr(text.find("\"public_key\"")),
       blob},
      {"repeated key, later wins",
       "{\"untrusted_raw_value\":\"AA==\",\"untrusted_raw_value\":"
       "\"oWFuBw==\",\"signature\":{" +
           text.substr(text.find("\"public_key\"")),
       blob},
      {"null blob",
       "{\"untrusted_raw_value\":null,\"signature\":{" + text.substr(text.find("\"public_key\"")),
       std::nullopt},
      {"missing blob", "{\"signature\":{" + text.substr(text.find("\"public_key\"")), std::nullopt},
      {"empty blob",
       "{\"untrusted_raw_value\":\"\",\"signature\":{" + text.substr(text.find("\"public_key\"")),
       std::vector<uint8_t>{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Signed got;
    ASSERT_THAT(json::Unmarshal(c.json, got), IsOk());
    EXPECT_EQ(got.Blob, c.blob);
    EXPECT_EQ(got.Signature, s.Signature);
  }
}

TEST(SignedTest, CborFormOrdersKeysShorterFirst) {
  Signed s;
  s.Blob = std::vector<uint8_t>{0x01, 0x02};
  std::array<uint8_t, 32> k{};
  k[0] = 0xaa;
  std::array<uint8_t, 64> r{};
  r[63] = 0xbb;
  s.Signature.PublicKey = PublicKey(k);
  s.Signature.RawSignature = RawSignature(r);
  // Shorter keys come first: "signature" has 9 characters (head 0x69), "public_key" 10 (0x6a) and
  // "untrusted_raw_value" 19 (0x73). So the signature precedes the key and the blob comes last,
  // the reverse of the FieldsOf tables. 5840 and 5820 are the heads of byte strings of 64 and 32
  // bytes.
  const std::string want =
      "a2"                    // map of 2
      "697369676e6174757265"  // "signature"
      "a2"                    // map of 2
      "697369676e6174757265"
      "5840" +
      std::string(126, '0') + "bb" +  // "signature": 64 bytes
      "6a7075626c69635f6b6579"
      "5820aa" +
      std::string(62, '0') +  // "public_key": 32 bytes
      "73756e747275737465645f7261775f76616c7565"
      "420102";  // "untrusted_raw_value": 2 bytes
  EXPECT_EQ(encoding::HexEncode(cbor::Marshal(s)), want);

  Signed absent;
  // The absent blob is written as CBOR null, 0xf6, at the very end because its key is the longest.
  EXPECT_THAT(encoding::HexEncode(cbor::Marshal(absent)), ::testing::EndsWith("f6"));
}

TEST(SignaturePemTest, RoundTrip) {
  const Signed s = sign(kContext, nullptr);
  const std::string text = s.Signature.MarshalPEM();
  EXPECT_EQ(text, s.Signature.PublicKey.MarshalPEM() + s.Signature.RawSignature.MarshalPEM());
  EXPECT_THAT(text, ::testing::StartsWith("-----BEGIN ED25519 PUBLIC KEY-----\n"));
  Signature got;
  ASSERT_THAT(got.UnmarshalPEM(text), IsOk());
  EXPECT_EQ(got, s.Signature);

  Signature withExtras;
  // Text around the blocks is accepted here, unlike in PublicKey::UnmarshalPEM, where one extra
  // newline after the block is an error.
  ASSERT_THAT(withExtras.UnmarshalPEM("leading text\n" + text + "trailing text\n"), IsOk());
  EXPECT_EQ(withExtras, s.Signature);
}

TEST(SignaturePemTest, Failures) {
  const Signed s = sign(kContext, nullptr);
  const std::string key = s.Signature.PublicKey.MarshalPEM();
  const std::string sig = s.Signature.RawSignature.MarshalPEM();
  const std::vector<uint8_t> b31(31, 1), b63(63, 2);
  struct Case {
    const char* name;
    std::string text;
    std::string err;
    // True when the first block was good and the second failed: the key is stored before the
    // second block is read. The signature keeps its default value in each case.
    bool keyStored;
  };
  const Case kCases[] = {
      {"nothing", "", "signature: error while decoding PEM block ED25519 PUBLIC KEY", false},
      {"swapped", sig + key,
       "signature: expected different PEM block (expected: ED25519 PUBLIC KEY got: ED25519 "
       "SIGNATURE)",
       false},
      {"short key", pem::Marshal("ED25519 PUBLIC KEY", b31) + sig,
       "signature: malformed public key", false},
      {"key only", key, "signature: error while decoding PEM block ED25519 SIGNATURE", true},
      {"key twice", key + key,
       "signature: expected different PEM block (expected: ED25519 SIGNATURE got: ED25519 "
       "PUBLIC KEY)",
       true},
      {"other second block", key + pem::Marshal("FOO", b31),
       "signature: expected different PEM block (expected: ED25519 SIGNATURE got: FOO)", true},
      {"short signature", key + pem::Marshal("ED25519 SIGNATURE", b63),
       "signature: malformed signature", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Signature got;
    EXPECT_THAT(got.UnmarshalPEM(c.text), ErrorText(c.err));
    EXPECT_EQ(got.PublicKey, c.keyStored ? s.Signature.PublicKey : PublicKey());
    EXPECT_EQ(got.RawSignature, RawSignature());
  }
}

TEST(PrettySignedTest, PrefixesEveryLine) {
  std::array<uint8_t, 32> k{};
  // Bytes 30 and 31, 0x00 and 0xff, form the last Base64 group and give "AP8=" after 40 'A's.
  k[31] = 0xff;
  PrettySigned<Body> p{Body{3, "<&>"}, Signature{PublicKey(k), RawSignature()}};
  std::ostringstream out;
  p.PrettyPrint("  ", out);
  EXPECT_EQ(out.str(),
            "  {\n"
            "    \"untrusted_raw_value\": {\n"
            "      \"n\": 3,\n"
            "      \"s\": \"\\u003c\\u0026\\u003e\"\n"
            "    },\n"
            "    \"signature\": {\n"
            "      \"public_key\": \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAP8=\",\n"
            "      \"signature\": \"" +
                std::string(86, 'A') +
                "==\"\n"
                "    }\n"
                "  }\n");

  std::ostringstream plain;
  p.PrettyPrint("", plain);
  EXPECT_THAT(plain.str(), ::testing::StartsWith("{\n  \"untrusted_raw_value\": {\n"));
}

TEST(PrettySignedTest, RenderingErrorIsOneLine) {
  std::ostringstream out;
  // Given an error, writePretty prints it in place of the JSON, still with the prefix and a
  // closing line feed.
  internal::writePretty(out, "> ", errors::New("json: broken"));
  EXPECT_EQ(out.str(), "> <error: json: broken>\n");
}

}  // namespace
}  // namespace vorla::signature
