#include "common/crypto/signature/signers/memory/memory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>

#include "common/crypto/signature/context.h"
#include "platform/encoding/hex.h"
#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::memory {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using signature::Context;

constexpr Context kContext{"vorla-test/memory: sign"};
constexpr Context kChained{"vorla-test/memory: chained"};
constexpr Context kNeverRegistered{"vorla-test/memory: never registered"};

class Contexts : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    signature::NewContext(kContext.String());
    signature::NewContext(kChained.String(), signature::WithChainSeparation());
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Contexts);

using testing::AsBytes;

std::string hex(std::span<const uint8_t> b) { return encoding::HexEncode(b); }

TEST(NewTestSignerTest, SeedIsTheDigestOfTheName) {
  struct Case {
    std::string name;
    std::string seed;  // SHA-512/256 of the name
  };
  const Case kCases[] = {
      {"", "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a"},
      {"abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<Signer> s = NewTestSigner(c.name);
    const std::span<const uint8_t, 64> key = s->UnsafeBytes();
    EXPECT_EQ(hex(key.first(32)), c.seed);

    // The public half is the one an independent implementation derives from the seed.
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk;
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk;
    ASSERT_EQ(crypto_sign_seed_keypair(pk.data(), sk.data(), key.data()), 0);
    EXPECT_EQ(hex(key.last(32)), hex(pk));
    EXPECT_EQ(s->Public().Bytes(), pk);
    EXPECT_EQ(s->Role(), signature::SignerRole::kNone);
  }
}

TEST(NewTestSignerTest, SameNameSameKey) {
  const auto a = NewTestSigner("vorla-test/memory: one");
  const auto b = NewTestSigner("vorla-test/memory: one");
  const auto c = NewTestSigner("vorla-test/memory: two");
  EXPECT_EQ(a->Public(), b->Public());
  EXPECT_NE(a->Public(), c->Public());
}

TEST(SignerTest, ContextSignIsPlainEd25519OverTheDigest) {
  const auto s = NewTestSigner("vorla-test/memory: signer");
  const std::string msg = "a message";
  Result<signature::RawSignature> sig = s->ContextSign(kContext, AsBytes(msg));
  ASSERT_THAT(sig, IsOk());
  Result<signature::MessageDigest> digest = signature::PrepareSignerMessage(kContext, AsBytes(msg));
  ASSERT_THAT(digest, IsOk());
  EXPECT_EQ(crypto_sign_verify_detached(sig->Bytes().data(), digest->data(), digest->size(),
                                        s->Public().Bytes().data()),
            0);
  EXPECT_TRUE(s->Public().Verify(kContext, AsBytes(msg), sig->Bytes()));

  Result<signature::RawSignature> again = s->ContextSign(kContext, AsBytes(msg));
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, *sig);
}

TEST(SignerTest, ContextSignFailsWhereTheContextCannotBePrepared) {
  const auto s = NewTestSigner("vorla-test/memory: signer");
  EXPECT_THAT(s->ContextSign(kNeverRegistered, AsBytes("m")),
              HasError(signature::internal::errUnregisteredContext));
  EXPECT_THAT(s->ContextSign(kNeverRegistered, AsBytes("m")),
              ErrorText("signature: unregistered context"));
  EXPECT_THAT(s->ContextSign(kChained, AsBytes("m")),
              HasError(signature::internal::errNoChainContext));
}

TEST(SignerTest, StringNeverShowsTheKey) {
  const auto a = NewTestSigner("vorla-test/memory: a");
  Signer zero(ed25519::PrivateKey(std::array<uint8_t, 64>{}), signature::SignerRole::kEntity);
  EXPECT_EQ(a->String(), "[redacted private key]");
  EXPECT_EQ(zero.String(), "[redacted private key]");
  EXPECT_EQ(zero.Role(), signature::SignerRole::kEntity);
}

TEST(SignerTest, ResetZeroesTheKeyInPlace) {
  auto s = NewTestSigner("vorla-test/memory: reset");
  const std::span<const uint8_t, 64> key = s->UnsafeBytes();
  ASSERT_FALSE(std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; }));
  s->Reset();
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(s->UnsafeBytes().data(), key.data());
  EXPECT_EQ(s->Public(), signature::PublicKey());
}

TEST(SignerRoleTest, Tables) {
  using signature::SignerRole;
  struct Case {
    SignerRole role;
    std::string_view file;
    bool derivation;
  };
  const Case kCases[] = {
      {SignerRole::kNone, "", false},
      {SignerRole::kEntity, "entity.pem", true},
      {SignerRole::kIdentity, "identity.pem", false},
      {SignerRole::kP2P, "p2p.pem", false},
      {SignerRole::kConsensus, "consensus.pem", false},
      {static_cast<SignerRole>(5), "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    EXPECT_EQ(signature::RolePEMFile(c.role), c.file);
    EXPECT_EQ(signature::RoleDerivationRootPath(c.role).has_value(), c.derivation);
  }
  EXPECT_EQ(signature::RoleDerivationRootPath(SignerRole::kEntity),
            (std::array<uint32_t, 4>{44, 118, 0, 0}));
}

}  // namespace
}  // namespace vorla::memory
