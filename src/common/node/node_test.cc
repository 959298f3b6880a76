/*
 * Checks a node record against expected values written out by hand: its CBOR as a hex string, its
 * JSON as text, and its role, expiry, certificate, attestation and signature checks. The encoding
 * tests start from the one node that sample() builds, whose keys differ only in their last byte,
 * so a swapped field shows up as a wrong number in the output. The CBOR and JSON tests compare the
 * encoded form first and then decode it, so a matching error in writer and reader cannot hide. The
 * attestation test needs a fixed clock, because the report it reads from the test data verifies
 * only near its own date.
 */
#include "common/node/node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>
#include <string>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/pretty_signed.h"
#include "common/sgx/ias/avr.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "testing/files.h"
#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::node {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// Builds a key of 31 zero bytes and then `last`. The bytes need not be a usable curve point for
// the encoding tests, which only move them around.
signature::PublicKey key(uint8_t last) {
  std::array<uint8_t, 32> b{};
  b[31] = last;
  return signature::PublicKey(b);
}

// The CBOR form of key(last) in hex: 58 20 is the head of a byte string of 32 bytes, and 62 zero
// digits stand for the 31 leading bytes. keyHex(7) therefore ends in 07.
std::string keyHex(uint8_t last) {
  return "5820" + std::string(62, '0') + encoding::HexEncode(std::vector<uint8_t>{last});
}

// Hex of the characters alone, without a CBOR head; callers put the head in front themselves.
std::string textHex(std::string_view s) {
  return encoding::HexEncode(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// sample is a node with every record filled in once.
Node sample() {
  Node n;
  n.ID = key(1);
  n.EntityID = key(2);
  n.Expiration = 3;
  n.Committee.Certificate = fields::Bytes{0xaa};
  // Creates the list with one default address, which the next line fills in. P2P.Addresses is left
  // unset on purpose of contrast: it encodes as null (f6 in CBOR).
  n.Committee.Addresses.emplace(1);
  EXPECT_THAT(n.Committee.Addresses->at(0).FromIP(fields::Bytes{127, 0, 0, 1}, 26656), IsOk());
  n.P2P.ID = key(4);
  n.Consensus.ID = key(5);
  // The default Address has no IP, port 0 and an empty zone, which covers the null IP in CBOR and
  // the text ":0" in JSON.
  n.Consensus.Addresses.emplace({ConsensusAddress{key(6), Address{}}});
  Runtime rt;
  rt.ID = key(7);
  rt.Version = {1, 2, 3};
  rt.Capabilities.TEE = CapabilityTEE{TEEHardware::IntelSGX, key(8), fields::Bytes{1}};
  n.Runtimes.emplace({std::optional<Runtime>(rt)});
  // Compute is 1 and validator is 32, so the mask is 33, or 18 21 in CBOR, where values above 23
  // need a byte after the head.
  n.Roles = RoleComputeWorker | RoleValidator;
  return n;
}

// The expected order differs from the order of declaration: "id" comes before "p2p" because it is
// shorter, and "roles" before "runtimes" for the same reason. Among keys of equal length the bytes
// decide, so "committee" precedes "consensus".
TEST(NodeTest, CBORKeysInCanonicalOrder) {
  // Keys by encoded length, then bytewise; each record's order checked by hand. `t` is a
  // short text key with its head.
  const auto t = [](std::string_view s) {
    // A CBOR text head holds the length in its low five bits, directly only up to 23. The longest
    // key here, "capabilities", has 12 characters and gives 6c.
    return encoding::HexEncode(std::vector<uint8_t>{static_cast<uint8_t>(0x60 + s.size())}) +
           textHex(s);
  };
  // clang-format off
  const std::string want = "a8" +
      t("id") + keyHex(1) +
      t("p2p") + "a2" + t("id") + keyHex(4) + t("addresses") + "f6" +
      t("roles") + "1821" +
      t("runtimes") + "81" "a4" +
          t("id") + keyHex(7) +
          t("version") + "a3" + t("Major") + "01" + t("Minor") + "02" + t("Patch") + "03" +
          t("extra_info") + "f6" +
          t("capabilities") + "a1" + t("tee") + "a3" +
              t("rak") + keyHex(8) + t("hardware") + "01" + t("attestation") + "4101" +
      t("committee") + "a2" +
          t("addresses") + "81" "a3" + t("IP") + "447f000001" + t("Port") + "196820" + t("Zone") + "60" +
          t("certificate") + "41aa" +
      t("consensus") + "a2" + t("id") + keyHex(5) +
          t("addresses") + "81" "a2" + t("id") + keyHex(6) +
              t("address") + "a3" + t("IP") + "f6" + t("Port") + "00" + t("Zone") + "60" +
      t("entity_id") + keyHex(2) +
      t("expiration") + "03";
  // clang-format on
  const std::vector<uint8_t> blob = cbor::Marshal(sample());
  EXPECT_EQ(encoding::HexEncode(blob), want);
  // Decoding must also restore what was unset, since the comparison with a fresh sample() covers
  // the absent lists and the null IP.
  Node back;
  ASSERT_THAT(cbor::Unmarshal(blob, back), IsOk());
  EXPECT_EQ(back, sample());
}

// JSON keeps the fields as declared, so "entity_id" follows "id" here although it comes near the
// end in CBOR. Byte fields become Base64: the certificate byte aa is "qg==" and the attestation
// byte 01 is "AQ==".
TEST(NodeTest, JSONInDeclarationOrder) {
  const auto b64 = [](uint8_t last) { return "\"" + key(last).MarshalText() + "\""; };
  const std::string want =
      "{\"id\":" + b64(1) + ",\"entity_id\":" + b64(2) +
      ",\"expiration\":3,\"committee\":{\"certificate\":\"qg==\",\"addresses\":[\"127.0.0.1:"
      "26656\"]},\"p2p\":{\"id\":" +
      b64(4) + ",\"addresses\":null},\"consensus\":{\"id\":" + b64(5) + ",\"addresses\":[\"" +
      key(6).String() + "@:0\"]},\"runtimes\":[{\"id\":" + b64(7) +
      ",\"version\":{\"Major\":1,\"Minor\":2,\"Patch\":3},\"capabilities\":{\"tee\":{"
      "\"hardware\":1,\"rak\":" +
      b64(8) + ",\"attestation\":\"AQ==\"}},\"extra_info\":null}],\"roles\":33}";
  EXPECT_EQ(json::Marshal(sample()), want);
  Node back;
  ASSERT_THAT(json::Unmarshal(want, back), IsOk());
  // Only the committee address needs adjusting before the comparison. The consensus address,
  // written as ":0" after the key, reads back equal to a default Address.
  Node expected = sample();
  // The endpoint text reads back in 16-byte form.
  ASSERT_THAT(expected.Committee.Addresses->at(0).UnmarshalText("127.0.0.1:26656"), IsOk());
  EXPECT_EQ(back, expected);

  // An unset TEE is left out of its map entirely, unlike an unset address list, which is written
  // as null.
  Node noTEE = sample();
  noTEE.Runtimes->at(0)->Capabilities.TEE.reset();
  EXPECT_THAT(json::Marshal(noTEE), ::testing::HasSubstr("\"capabilities\":{}"));
  // 6c heads the 12-character key and a0 is a map with no entries.
  EXPECT_THAT(encoding::HexEncode(cbor::Marshal(noTEE)),
              ::testing::HasSubstr("6c" + textHex("capabilities") + "a0"));
}

TEST(NodeTest, Methods) {
  Node n = sample();
  EXPECT_EQ(n.String(), "<Node id=" + std::string(63, '0') + "1>");
  // The expiration value itself still counts as valid: 10 is not expired at 10, but is at 11.
  n.Expiration = 10;
  EXPECT_FALSE(n.IsExpired(10));
  EXPECT_TRUE(n.IsExpired(11));
  n.Roles = RoleComputeWorker | RoleStorageWorker;
  // One shared role is enough. Storage matches although validator is missing; the next call fails
  // because neither of its roles is set.
  EXPECT_TRUE(n.HasRoles(RoleStorageWorker | RoleValidator));
  EXPECT_FALSE(n.HasRoles(RoleValidator | RoleKeyManager));
  // Adding a role must keep the ones already present.
  n.AddRoles(RoleValidator);
  EXPECT_EQ(n.Roles, RoleComputeWorker | RoleStorageWorker | RoleValidator);
}

TEST(RolesMaskTest, TextAndSingleRole) {
  struct Case {
    uint32_t mask;
    std::string text;
    bool single;
  };
  // Names appear from the lowest bit up, so 6 = 2 + 4 gives "storage,txn_scheduler". A bit above
  // the six known ones replaces the whole text, even beside a known role as in 65 = 64 + 1. It
  // also rules out a single role: 64 has just one bit set and still yields false, as does the
  // empty mask.
  const Case kCases[] = {
      {0, "", false},
      {1, "compute", true},
      {4, "txn_scheduler", true},
      {6, "storage,txn_scheduler", false},
      {33, "compute,validator", false},
      {63, "compute,storage,txn_scheduler,key_manager,merge,validator", false},
      {8, "key_manager", true},
      {16, "merge", true},
      {64, "[invalid roles]", false},
      {65, "[invalid roles]", false},
      {0x80000000, "[invalid roles]", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(String(RolesMask{c.mask}), c.text);
    EXPECT_EQ(IsSingleRole(RolesMask{c.mask}), c.single);
  }
}

TEST(TEEHardwareTest, TextForms) {
  EXPECT_EQ(String(TEEHardware::Invalid), "invalid");
  EXPECT_EQ(String(TEEHardware::IntelSGX), "intel-sgx");
  // A value without a name still prints, as a placeholder.
  EXPECT_EQ(String(TEEHardware{2}), "[unsupported TEEHardware]");
  struct Case {
    std::string text;
    std::optional<TEEHardware> want;  // absent: fails
  };
  // Parsing ignores case and takes the empty text as Invalid, but accepts no shortened name and no
  // blank in place of the hyphen.
  const Case kCases[] = {
      {"intel-sgx", TEEHardware::IntelSGX},
      {"INTEL-SGX", TEEHardware::IntelSGX},
      {"Invalid", TEEHardware::Invalid},
      {"", TEEHardware::Invalid},
      {"sgx", std::nullopt},
      {"intel sgx", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // 7 is a value that no row expects, so it shows both that a successful parse writes the result
    // and that a failed one leaves it alone.
    TEEHardware h = TEEHardware{7};
    if (c.want.has_value()) {
      ASSERT_THAT(FromString(c.text, h), IsOk());
      EXPECT_EQ(h, *c.want);
    } else {
      EXPECT_THAT(FromString(c.text, h), HasError(ErrInvalidTEEHardware));
      EXPECT_EQ(h, TEEHardware{7});
    }
  }
}

// Recomputes the hash through OpenSSL as SHA-512/256 over 64 bytes: the 32-byte context followed
// directly by the 32 key bytes. Changing the context or the order would change every binding.
TEST(NodeTest, RAKHashIsTheDigestOfTheBindingAndTheKey) {
  const signature::PublicKey rak = key(42);
  std::string input(kRAKBindingContext);
  ASSERT_EQ(input.size(), 32u);
  input.append(reinterpret_cast<const char*>(rak.Bytes().data()), 32);
  std::array<uint8_t, 32> want{};
  unsigned int n = 0;
  ASSERT_EQ(EVP_Digest(input.data(), input.size(), want.data(), &n, EVP_sha512_256(), nullptr), 1);
  EXPECT_EQ(RAKHash(rak).String(), encoding::HexEncode(want));
}

TEST(CommitteeInfoTest, ParseCertificate) {
  const std::string der = testing::Contents(VORLA_TESTDATA_DIR "/committee.der");
  CommitteeInfo ci;
  ci.Certificate = fields::Bytes(der.begin(), der.end());
  EXPECT_THAT(ci.ParseCertificate(), IsOk());
  // A single byte after a complete certificate is enough to fail.
  ci.Certificate->push_back(0);
  EXPECT_THAT(ci.ParseCertificate(), ErrorText("x509: trailing data"));
  // The head 30 03 announces three content bytes but only two follow, so the DER is cut short.
  ci.Certificate = fields::Bytes{0x30, 0x03, 0x02, 0x01};
  EXPECT_FALSE(ci.ParseCertificate().ok());
  // An unset certificate is an error too, not an empty success.
  ci.Certificate.reset();
  EXPECT_FALSE(ci.ParseCertificate().ok());
}

// realBundle is the CBOR of a real report bundle copied into testdata.
fields::Bytes realBundle() {
  // The three files go into the bundle exactly as stored, so the signature and the chain keep
  // their text encodings.
  const std::string dir = VORLA_TESTDATA_DIR "/powersoftau-2020-01-30-OK/";
  const auto bytes = [](const std::string& s) { return fields::Bytes(s.begin(), s.end()); };
  ias::AVRBundle b;
  b.Body = bytes(testing::Contents(dir + "body.json"));
  b.Signature = bytes(testing::Contents(dir + "signature.b64"));
  b.CertificateChain = bytes(testing::Contents(dir + "certificates.urlencoded"));
  return cbor::Marshal(b);
}

std::chrono::sys_seconds reportTime() {
  // The report's own timestamp: its signing certificate has since expired.
  return std::chrono::sys_days(std::chrono::year(2020) / 1 / 30) + std::chrono::hours(11) +
         std::chrono::seconds(39);
}

// The cases follow the order of the checks: hardware, decoding of the attestation, certificate
// chain, then the key binding. Each case gets past the checks before its own.
TEST(CapabilityTEETest, Verify) {
  // Hardware other than Intel SGX fails before the attestation is looked at.
  CapabilityTEE tee{TEEHardware::Invalid, key(1), fields::Bytes{0xff}};
  EXPECT_THAT(tee.Verify(reportTime()), HasError(ErrInvalidTEEHardware));
  tee.Hardware = TEEHardware{2};
  EXPECT_THAT(tee.Verify(reportTime()), HasError(ErrInvalidTEEHardware));

  tee.Hardware = TEEHardware::IntelSGX;
  tee.Attestation = fields::Bytes{};
  EXPECT_THAT(tee.Verify(reportTime()), ErrorText("EOF"));

  // A real report verifies at its time, but its report data binds another key.
  tee.Attestation = realBundle();
  // The key is just as wrong in the later-dated case below, yet that one reports the chain, so the
  // binding is compared only after the chain has verified.
  EXPECT_THAT(tee.Verify(reportTime()), HasError(ErrRAKHashMismatch));
  // Today its chain no longer verifies.
  EXPECT_THAT(tee.Verify(reportTime() + std::chrono::days(365 * 8)),
              ErrorText("ias/avr: failed to verify certificate chain: certificate has expired"));
}

TEST(SignedNodeTest, OpenAndPrettyPrint) {
  testing::StartUp();
  auto signer = testing::SignerFor("node");
  SignedNode sn{
      testing::SignBlob(cbor::Marshal(sample()), *signer, registry::RegisterNodeSignatureContext)};
  Node got;
  ASSERT_THAT(sn.Open(registry::RegisterNodeSignatureContext, got), IsOk());
  EXPECT_EQ(got, sample());
  Node other;
  // The context is part of what was signed, so the same blob and signature fail under another one.
  EXPECT_THAT(sn.Open(registry::RegisterEntitySignatureContext, other),
              HasError(signature::ErrVerifyFailed));

  std::ostringstream out;
  sn.PrettyPrint("> ", out);
  EXPECT_THAT(out.str(),
              ::testing::StartsWith("> {\n>   \"untrusted_raw_value\": {\n>     \"id\": "));
  EXPECT_THAT(out.str(), ::testing::HasSubstr("\"roles\": 33"));

  // a1 announces a map of one entry and then the data ends. Printing writes the decoding error as
  // a prefixed line in place of the node.
  sn.Signed.Blob = fields::Bytes{0xa1};
  std::ostringstream bad;
  sn.PrettyPrint("> ", bad);
  EXPECT_EQ(bad.str(), "> <malformed: unexpected EOF>\n");
}

}  // namespace
}  // namespace vorla::node
