#include "common/entity/entity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/cbor/cbor.h"
#include "common/crypto/signature/pretty_signed.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "ed25519/ed25519.h"
#include "platform/encoding/hex.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "testing/files.h"
#include "testing/golden.h"
#include "testing/matchers.h"

namespace vorla::entity {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using signature::PublicKey;

// Start-up as the program runs it: contexts, test entity, then the blacklist without test
// keys.
class StartUp : public ::testing::Environment {
 public:
  void SetUp() override {
    registry::RegisterContexts();
    InitTestEntity();
    memory::BuildPublicKeyBlacklist(false);
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new StartUp);

std::string hex(std::span<const uint8_t> b) { return encoding::HexEncode(b); }

std::vector<uint8_t> unhex(std::string_view h) {
  Result<std::vector<uint8_t>> r = encoding::HexDecode(h);
  EXPECT_THAT(r, IsOk()) << h;
  return r.ok() ? *r : std::vector<uint8_t>();
}

PublicKey filled(uint8_t b) {
  std::array<uint8_t, 32> k;
  k.fill(b);
  return PublicKey(k);
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.append(s);
  }
  return out;
}

const std::string kIdKey = "626964";  // "id"
const std::string kNodesKey = "656e6f646573";
const std::string kAllowKey = "7819616c6c6f775f656e746974795f7369676e65645f6e6f646573";

TEST(EntityTest, CborForm) {
  struct Case {
    const char* name;
    Entity e;
    std::string hex;
  };
  const Case kCases[] = {
      {"fresh", Entity{},
       "a3" + kIdKey + "5820" + repeat("00", 32) + kNodesKey + "f6" + kAllowKey + "f4"},
      {"empty node list", Entity{filled(0xab), std::vector<PublicKey>{}, true},
       "a3" + kIdKey + "5820" + repeat("ab", 32) + kNodesKey + "80" + kAllowKey + "f5"},
      {"two nodes", Entity{filled(1), std::vector<PublicKey>{filled(2), filled(3)}, false},
       "a3" + kIdKey + "5820" + repeat("01", 32) + kNodesKey + "82" + "5820" + repeat("02", 32) +
           "5820" + repeat("03", 32) + kAllowKey + "f4"},
      {"24 nodes", Entity{filled(1), std::vector<PublicKey>(24, filled(4)), false},
       "a3" + kIdKey + "5820" + repeat("01", 32) + kNodesKey + "9818" +
           repeat("5820" + repeat("04", 32), 24) + kAllowKey + "f4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> blob = cbor::Marshal(c.e);
    EXPECT_EQ(hex(blob), c.hex);
    Entity back;
    ASSERT_THAT(cbor::Unmarshal(blob, back), IsOk());
    EXPECT_EQ(back, c.e);
  }
}

TEST(EntityTest, CborDecoding) {
  const std::string id = "5820" + repeat("07", 32);
  const Entity untouched{filled(0xee), std::vector<PublicKey>{filled(0xef)}, true};
  struct Case {
    const char* name;
    std::string hex;
    Entity start;
    const errors::Def* err;  // null: decodes to `want`
    Entity want;
  };
  const Case kCases[] = {
      {"unknown key ignored",
       "a4" + kIdKey + id + "6776657273696f6e01" + kNodesKey + "f6" + kAllowKey + "f5", Entity{},
       nullptr, Entity{filled(7), std::nullopt, true}},
      {"missing flag keeps false", "a2" + kIdKey + id + kNodesKey + "80", Entity{}, nullptr,
       Entity{filled(7), std::vector<PublicKey>{}, false}},
      {"missing keys keep what was there", "a1" + kIdKey + id, untouched, nullptr,
       Entity{filled(7), untouched.Nodes, true}},
      {"null node list", "a1" + kNodesKey + "f6", untouched, nullptr,
       Entity{untouched.ID, std::nullopt, true}},
      {"key in upper case", "a1" + std::string("624944") + id, Entity{}, nullptr,
       Entity{filled(7), std::nullopt, false}},
      {"repeated key keeps the first", "a2" + kIdKey + id + kIdKey + "5820" + repeat("08", 32),
       Entity{}, nullptr, Entity{filled(7), std::nullopt, false}},
      {"bytes after the map ignored", "a1" + kIdKey + id + "ff00", Entity{}, nullptr,
       Entity{filled(7), std::nullopt, false}},
      {"33-byte id", "a1" + kIdKey + "5821" + repeat("07", 33), Entity{},
       &signature::ErrMalformedPublicKey, Entity{}},
      {"31-byte node key", "a1" + kNodesKey + "81581f" + repeat("07", 31), Entity{},
       &signature::ErrMalformedPublicKey, Entity{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Entity got = c.start;
    Status st = cbor::Unmarshal(unhex(c.hex), got);
    if (c.err != nullptr) {
      EXPECT_THAT(st, HasError(*c.err));
      continue;
    }
    ASSERT_THAT(st, IsOk());
    EXPECT_EQ(got, c.want);
  }
}

TEST(EntityTest, JsonForm) {
  const std::string id1 = filled(1).MarshalText();
  const std::string id2 = filled(2).MarshalText();
  struct Case {
    const char* name;
    Entity e;
    std::string json;
  };
  const Case kCases[] = {
      {"absent nodes", Entity{filled(1), std::nullopt, true},
       "{\"id\":\"" + id1 + "\",\"nodes\":null,\"allow_entity_signed_nodes\":true}"},
      {"empty nodes", Entity{filled(1), std::vector<PublicKey>{}, false},
       "{\"id\":\"" + id1 + "\",\"nodes\":[],\"allow_entity_signed_nodes\":false}"},
      {"one node", Entity{filled(1), std::vector<PublicKey>{filled(2)}, false},
       "{\"id\":\"" + id1 + "\",\"nodes\":[\"" + id2 + "\"],\"allow_entity_signed_nodes\":false}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::Marshal(c.e), c.json);
    Entity back;
    ASSERT_THAT(json::Unmarshal(c.json, back), IsOk());
    EXPECT_EQ(back, c.e);
  }
  Entity withUnknown;
  ASSERT_THAT(json::Unmarshal("{\"v\":2,\"ID\":\"" + id1 + "\"}", withUnknown), IsOk());
  EXPECT_EQ(withUnknown, (Entity{filled(1), std::nullopt, false}));
}

TEST(EntityTest, String) {
  EXPECT_EQ(Entity{}.String(), "<Entity id=" + repeat("0", 64) + ">");
  EXPECT_EQ((Entity{filled(0xab), std::nullopt, false}.String()),
            "<Entity id=" + repeat("ab", 32) + ">");
}

TEST(EntityTest, SaveWritesCompactJson) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/entity.json";
  const mode_t old = ::umask(022);
  const Entity e{filled(1), std::vector<PublicKey>{filled(2)}, true};
  ASSERT_THAT(e.Save(dir.path()), IsOk());
  EXPECT_EQ(testing::Contents(file), json::Marshal(e));
  EXPECT_EQ(testing::ModeOf(file), 0600u);

  // An existing file is truncated and keeps its mode.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const Entity shorter{filled(3), std::nullopt, false};
  ASSERT_THAT(shorter.Save(dir.path() + "/"), IsOk());
  EXPECT_EQ(testing::Contents(file), json::Marshal(shorter));
  EXPECT_EQ(testing::ModeOf(file), 0644u);
  ::umask(old);
}

TEST(EntityTest, SaveIntoAMissingDirectoryCreatesNothing) {
  testing::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  EXPECT_THAT(Entity{}.Save(missing),
              ErrorText("open " + missing + "/entity.json: no such file or directory"));
  // The path is joined and cleaned as every path of the system is.
  EXPECT_THAT(Entity{}.Save(missing + "/./sub/..//"),
              ErrorText("open " + missing + "/entity.json: no such file or directory"));
  struct stat st {};
  EXPECT_NE(::stat(missing.c_str(), &st), 0);
}

// The envelope of the golden file: an entity with two nodes, signed by a fixed key.
const memory::Signer& goldenSigner() {
  static const memory::Signer* s = [] {
    std::array<uint8_t, 32> seed;
    seed.fill(0x42);
    return new memory::Signer(ed25519::NewKeyFromSeed(seed));
  }();
  return *s;
}

Entity goldenEntity() {
  return Entity{goldenSigner().Public(), std::vector<PublicKey>{filled(0x11), filled(0x22)}, false};
}

SignedEntity seal(const Entity& e, const signature::Signer& signer,
                  const signature::Context& context) {
  SignedEntity s;
  s.Signed.Blob = cbor::Marshal(e);
  Result<signature::RawSignature> sig = signer.ContextSign(context, *s.Signed.Blob);
  EXPECT_THAT(sig, IsOk());
  s.Signed.Signature.PublicKey = signer.Public();
  if (sig.ok()) {
    s.Signed.Signature.RawSignature = *sig;
  }
  return s;
}

TEST(SignedEntityTest, GoldenEnvelopeOpens) {
  const SignedEntity s =
      seal(goldenEntity(), goldenSigner(), registry::RegisterEntitySignatureContext);
  testing::ExpectGolden(VORLA_TESTDATA_DIR "/signed_entity.json", json::Marshal(s));

  SignedEntity read;
  ASSERT_THAT(json::Unmarshal(
                  testing::Contents(std::string(VORLA_TESTDATA_DIR) + "/signed_entity.json"), read),
              IsOk());
  Entity e;
  ASSERT_THAT(read.Open(registry::RegisterGenesisEntitySignatureContext, e), IsOk());
  EXPECT_EQ(e, goldenEntity());
  EXPECT_THAT(read.Signed.Signature.SanityCheck(e.ID), IsOk());

  Entity untouched{filled(9), std::nullopt, false};
  EXPECT_THAT(read.Open(registry::RegisterNodeSignatureContext, untouched),
              HasError(signature::ErrVerifyFailed));
  EXPECT_EQ(untouched, (Entity{filled(9), std::nullopt, false}));
}

TEST(SignedEntityTest, OpenDoesNotCompareTheSignerWithTheId) {
  Entity other = goldenEntity();
  other.ID = filled(0x33);
  const SignedEntity s = seal(other, goldenSigner(), registry::RegisterEntitySignatureContext);
  Entity e;
  ASSERT_THAT(s.Open(registry::RegisterEntitySignatureContext, e), IsOk());
  EXPECT_EQ(e.ID, filled(0x33));
  EXPECT_THAT(s.Signed.Signature.SanityCheck(e.ID), HasError(signature::ErrPublicKeyMismatch));
}

TEST(SignedEntityTest, PrettyPrint) {
  const SignedEntity s =
      seal(goldenEntity(), goldenSigner(), registry::RegisterEntitySignatureContext);
  std::ostringstream out;
  s.PrettyPrint("  ", out);
  testing::ExpectGolden(VORLA_TESTDATA_DIR "/signed_entity.pretty", out.str());

  SignedEntity bad = s;
  bad.Signed.Blob = std::vector<uint8_t>{0xff};
  std::ostringstream malformed;
  bad.PrettyPrint("> ", malformed);
  EXPECT_EQ(malformed.str(), "> <malformed: cbor: unexpected \"break\" code>\n");

  SignedEntity empty = s;
  empty.Signed.Blob = std::vector<uint8_t>{};
  std::ostringstream eof;
  empty.PrettyPrint("", eof);
  EXPECT_EQ(eof.str(), "<malformed: EOF>\n");
}

TEST(TestEntityTest, IsFixedAndRefused) {
  const Entity& t = TestEntity();
  EXPECT_EQ(t.ID, TestEntitySigner().Public());
  // The key follows from the seed phrase: if this changes, the phrase or the derivation did.
  EXPECT_EQ(t.ID.String(), "f861243e6b84fa7a2026b22f6273a16bfabd98d685439b1058d974635ff51e3c");
  EXPECT_FALSE(t.Nodes.has_value());
  EXPECT_TRUE(t.AllowEntitySignedNodes);
  EXPECT_FALSE(t.ID.IsValid());

  const SignedEntity s = seal(t, TestEntitySigner(), registry::RegisterEntitySignatureContext);
  Result<signature::MessageDigest> d =
      signature::PrepareSignerMessage(registry::RegisterEntitySignatureContext, *s.Signed.Blob);
  ASSERT_THAT(d, IsOk());
  ASSERT_TRUE(ed25519::Verify(t.ID.Bytes(), *d, s.Signed.Signature.RawSignature.Bytes()));
  Entity e;
  EXPECT_THAT(s.Open(registry::RegisterEntitySignatureContext, e),
              ErrorText("signed: signature verification failed"));
}

TEST(TestEntityDeathTest, IsMadeOnce) {
  EXPECT_DEATH(InitTestEntity(), "^entity: the test entity is already made\n$");
}

}  // namespace
}  // namespace vorla::entity
