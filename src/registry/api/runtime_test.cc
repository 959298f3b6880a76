/*
 * Pins down how runtime descriptors are encoded, signed, printed and sanity-checked. The expected
 * CBOR is assembled in hexadecimal with textKey and kZero32 and the expected JSON is written out
 * as text, so a changed key, key order or omission rule shows up as a mismatch. The full runtime
 * record is also decoded again and compared with the original. The signature and genesis checks
 * use test signers and call testing::StartUp first.
 */
#include "registry/api/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/pretty_signed.h"
#include "common/entity/entity.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "storage/api/api.h"
#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::registry {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// textKey is a short text key with its head, in hexadecimal.
std::string textKey(std::string_view s) {
  // 0x60 marks a CBOR text string and the low five bits hold its length, which works only up to 23
  // bytes; longer text needs a separate length byte. "id" gives 62 6964, and the longest key used
  // here, max_batch_size_bytes, has 20.
  return encoding::HexEncode(std::vector<uint8_t>{static_cast<uint8_t>(0x60 + s.size())}) +
         encoding::HexEncode(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// A CBOR byte string of 32 zero bytes: 58 says that one length byte follows, and 20 is 32 in
// hexadecimal.
const std::string kZero32 = "5820" + std::string(64, '0');

TEST(RuntimeKindTest, TextForms) {
  EXPECT_EQ(String(RuntimeKind::Compute), "compute");
  EXPECT_EQ(String(RuntimeKind::KeyManager), "keymanager");
  EXPECT_EQ(String(RuntimeKind{2}), "[unsupported runtime kind]");
  struct Case {
    std::string text;
    std::optional<RuntimeKind> want;  // absent: fails
  };
  // Matching ignores letter case but nothing else: a hyphen, a trailing space or empty text is
  // refused.
  const Case kCases[] = {
      {"compute", RuntimeKind::Compute},
      {"KeyManager", RuntimeKind::KeyManager},
      {"COMPUTE", RuntimeKind::Compute},
      {"key-manager", std::nullopt},
      {"", std::nullopt},
      {"keymanager ", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // 9 is no named kind, so the failing cases can show that FromString leaves its output
    // untouched on error.
    RuntimeKind k{9};
    if (c.want.has_value()) {
      ASSERT_THAT(FromString(c.text, k), IsOk());
      EXPECT_EQ(k, *c.want);
    } else {
      EXPECT_THAT(FromString(c.text, k), HasError(ErrInvalidRuntimeKind));
      EXPECT_EQ(k, RuntimeKind{9});
    }
  }
}

TEST(RuntimeTest, CBORKeysInCanonicalOrder) {
  Runtime rt;
  rt.Kind = RuntimeKind::KeyManager;
  rt.TEEHardware = node::TEEHardware::IntelSGX;
  rt.Genesis.State.emplace({LogEntry{fields::Bytes{1}, fields::Bytes{2}}});
  rt.Genesis.Round = 5;
  rt.Version.Version = {1, 2, 3};
  // The braces fill fields in declaration order: group size, backup size, stragglers, timeout.
  // Canonical CBOR instead sorts keys by length and then by bytes, so the compute values 1, 2, 3,
  // 4 appear below as 01, 04, 02, 03.
  rt.Compute = {1, 2, 3, 4};
  rt.Merge = {5, 6, 7, 8};
  rt.TxnScheduler = {9, "batching", 10, 11, 12};
  rt.Storage.GroupSize = 13;
  const std::string params =  // ComputeParameters {1, 2, 3, 4}
      "a4" + textKey("group_size") + "01" + textKey("round_timeout") + "04" +
      textKey("group_backup_size") + "02" + textKey("allowed_stragglers") + "03";
  const std::string merge = "a4" + textKey("group_size") + "05" + textKey("round_timeout") + "08" +
                            textKey("group_backup_size") + "06" + textKey("allowed_stragglers") +
                            "07";
  // clang-format off
  const std::string want = "a9" +
      textKey("id") + kZero32 +
      textKey("kind") + "01" +
      textKey("merge") + merge +
      textKey("compute") + params +
      textKey("genesis") + "a4" + textKey("round") + "05" + textKey("state") + "81" "82" "4101" "4102" +
          textKey("state_root") + kZero32 + textKey("storage_receipts") + "f6" +
      textKey("storage") + "a1" + textKey("group_size") + "0d" +
      textKey("versions") + "a1" + textKey("version") + "a3" + textKey("Major") + "01" + textKey("Minor") + "02" + textKey("Patch") + "03" +
      textKey("tee_hardware") + "01" +
      textKey("txn_scheduler") + "a5" + textKey("algorithm") + textKey("batching") + textKey("group_size") + "09" +
          textKey("max_batch_size") + "0b" + textKey("batch_flush_timeout") + "0a" +
          textKey("max_batch_size_bytes") + "0c";
  // clang-format on
  const std::vector<uint8_t> blob = cbor::Marshal(rt);
  // The top map has nine entries (a9) because the absent key manager is left out, whereas absent
  // storage receipts stay as null (f6). The log entry is an array of two byte strings (82 4101
  // 4102), not a map.
  EXPECT_EQ(encoding::HexEncode(blob), want);
  Runtime back;
  ASSERT_THAT(cbor::Unmarshal(blob, back), IsOk());
  EXPECT_EQ(back, rt);

  // A key manager reference and TEE version data are written only when present.
  rt.KeyManager = signature::PublicKey();
  rt.Version.TEE = fields::Bytes{7};
  const std::string hex = encoding::HexEncode(cbor::Marshal(rt));
  // The key manager raises the top map from nine entries to ten (aa), and the TEE data raises the
  // versions map from one to two. By key length, tee (3) precedes version (7), and key_manager
  // (11) comes just before tee_hardware (12).
  EXPECT_THAT(hex, ::testing::StartsWith("aa"));
  EXPECT_THAT(hex, ::testing::HasSubstr(textKey("versions") + "a2" + textKey("tee") + "4107" +
                                        textKey("version")));
  EXPECT_THAT(hex,
              ::testing::HasSubstr(textKey("key_manager") + kZero32 + textKey("tee_hardware")));
}

// JSON writes a log entry as an object with base64 values, unlike the CBOR array; an absent key
// manager and absent TEE data are left out here too.
TEST(RuntimeTest, JSONInDeclarationOrder) {
  Runtime rt;
  rt.Genesis.State.emplace({LogEntry{fields::Bytes{1}, fields::Bytes{2}}});
  // 32 bytes take 44 base64 characters, the last one padding, so zero bytes give 43 times A and
  // one =.
  const std::string zero = "\"" + std::string(43, 'A') + "=\"";
  const std::string params =
      "{\"group_size\":0,\"group_backup_size\":0,\"allowed_stragglers\":0,\"round_timeout\":0}";
  const std::string want =
      "{\"id\":" + zero + ",\"genesis\":{\"state_root\":" + zero +
      ",\"state\":[{\"Key\":\"AQ==\",\"Value\":\"Ag==\"}],\"storage_receipts\":null,\"round\":0},"
      "\"kind\":0,\"tee_hardware\":0,\"versions\":{\"version\":{\"Major\":0,\"Minor\":0,"
      "\"Patch\":0}},\"compute\":" +
      params + ",\"merge\":" + params +
      ",\"txn_scheduler\":{\"group_size\":0,\"algorithm\":\"\",\"batch_flush_timeout\":0,"
      "\"max_batch_size\":0,\"max_batch_size_bytes\":0},\"storage\":{\"group_size\":0}}";
  EXPECT_EQ(json::Marshal(rt), want);
  Runtime back;
  ASSERT_THAT(json::Unmarshal(want, back), IsOk());
  EXPECT_EQ(back, rt);
  EXPECT_EQ(rt.String(), "<Runtime id=" + std::string(64, '0') + ">");
  EXPECT_TRUE(rt.IsCompute());
}

TEST(RuntimeTest, SignedRuntimeOpenAndPrettyPrint) {
  testing::StartUp();
  Runtime rt;
  rt.ID = testing::SignerFor("rt")->Public();
  // Signed under the runtime registration context but opened below under the genesis one: the test
  // requires both to accept the same signature, while the node context must refuse it.
  SignedRuntime sr{testing::SignBlob(cbor::Marshal(rt), *testing::SignerFor("owner"),
                                     RegisterRuntimeSignatureContext)};
  Runtime got;
  ASSERT_THAT(sr.Open(RegisterGenesisRuntimeSignatureContext, got), IsOk());
  EXPECT_EQ(got, rt);
  EXPECT_THAT(sr.Open(RegisterNodeSignatureContext, got), HasError(signature::ErrVerifyFailed));
  std::ostringstream out;
  sr.PrettyPrint("", out);
  EXPECT_THAT(out.str(), ::testing::StartsWith("{\n  \"untrusted_raw_value\": {\n    \"id\": \""));
  // 82 announces an array of two items but only one follows, so decoding runs out of input;
  // PrettyPrint then writes the error after the prefix.
  sr.Signed.Blob = fields::Bytes{0x82, 0x01};
  std::ostringstream bad;
  sr.PrettyPrint("# ", bad);
  EXPECT_EQ(bad.str(), "# <malformed: unexpected EOF>\n");
}

TEST(RuntimeGenesisTest, SanityCheck) {
  testing::StartUp();
  hash::Hash empty;
  empty.Empty();
  hash::Hash root;
  root.FromBytes(std::vector<uint8_t>{1, 2, 3});
  const auto signer = testing::SignerFor("storage");
  signature::Signature byStorage{signer->Public(), {}};
  signature::Signature byTestKey{entity::TestEntitySigner().Public(), {}};

  struct Case {
    std::string name;
    RuntimeGenesis g;
    bool isGenesis;
    std::string want;  // empty: passes
  };
  const std::string prefix = "runtimegenesis: sanity check failed: ";
  // Each genesis lists root, state, receipts and round. One default log entry counts as state,
  // while an empty vector is treated like an absent one. Both receipts hold default signature
  // bytes, yet with byTestKey first the error is about its key, so a key is checked before its
  // signature.
  const std::vector<Case> kCases = {
      {"genesis passes anything", {root, {}, {}, 0}, true, ""},
      {"empty state, empty root", {empty, {}, {}, 0}, false, ""},
      {"state given", {root, std::vector<LogEntry>{{}}, {}, 0}, false, ""},
      {"no receipts",
       {root, std::vector<LogEntry>{}, std::vector<signature::Signature>{}, 0},
       false,
       prefix + "when State is empty either StorageReceipts must be populated or StateRoot must "
                "be empty"},
      {"blacklisted receipt key",
       {root, {}, std::vector<signature::Signature>{byTestKey, byStorage}, 0},
       false,
       prefix +
           "when State is empty either all StorageReceipts must be valid or StateRoot must "
           "be empty (public_key " +
           byTestKey.PublicKey.String() + ")"},
      {"receipt that does not verify",
       {root, {}, std::vector<signature::Signature>{byStorage}, 0},
       false,
       prefix + "StorageReceipt verification on StateRoot failed (public_key " +
           byStorage.PublicKey.String() + ")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.want.empty()) {
      EXPECT_THAT(c.g.SanityCheck(c.isGenesis), IsOk());
    } else {
      EXPECT_THAT(c.g.SanityCheck(c.isGenesis), ErrorText(c.want));
    }
  }
}

TEST(RegistryMethodsTest, UnfreezeNodeBody) {
  UnfreezeNode u;
  EXPECT_EQ(encoding::HexEncode(cbor::Marshal(u)), "a1" + textKey("node_id") + kZero32);
  EXPECT_EQ(json::Marshal(u), "{\"node_id\":\"" + std::string(43, 'A') + "=\"}");
}

}  // namespace
}  // namespace vorla::registry
