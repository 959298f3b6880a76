// The blacklist as start-up builds it, with test keys refused or (VORLA_ALLOW_TEST_KEYS)
// allowed. The blacklist is process-wide, so each binary builds it once, in its environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/crypto/signature/context.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "ed25519/ed25519.h"
#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::memory {
namespace {

using errors::IsOk;

constexpr bool kAllowTestKeys = VORLA_ALLOW_TEST_KEYS;

constexpr signature::Context kContext{"vorla-test/memory: blacklist"};

struct KeyCase {
  std::string_view hex;
  bool blacklisted;
};

inline constexpr KeyCase kKeyCases[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", true},
    {"0100000000000000000000000000000000000000000000000000000000000000", true},
    {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", true},
    {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", true},
    {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
    {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
    {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true},
    // The same points with the sign bit set are not listed.
    {"0000000000000000000000000000000000000000000000000000000000000080", false},
    {"0100000000000000000000000000000000000000000000000000000000000080", false},
    {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", false},
    {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
    // y = p + 2, another non-canonical encoding, is not listed either.
    {"efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
};

std::unique_ptr<Signer>& earlySigner() {
  static std::unique_ptr<Signer> s;
  return s;
}
std::unique_ptr<Signer>& lateSigner() {
  static std::unique_ptr<Signer> s;
  return s;
}

class StartUp : public ::testing::Environment {
 public:
  void SetUp() override {
    signature::NewContext(kContext.String());
    earlySigner() = NewTestSigner("vorla-test/memory: made before the blacklist");
    ASSERT_TRUE(earlySigner()->Public().IsValid());
    BuildPublicKeyBlacklist(kAllowTestKeys);
    lateSigner() = NewTestSigner("vorla-test/memory: made after the blacklist");
  }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new StartUp);

using testing::AsBytes;

TEST(BlacklistTest, FixedKeysAreAlwaysRefused) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.hex);
    signature::PublicKey k;
    ASSERT_THAT(k.UnmarshalHex(c.hex), IsOk());
    EXPECT_EQ(k.IsValid(), !c.blacklisted);
  }
}

TEST(BlacklistTest, TheNeutralKeyForgeryIsRefused) {
  // For the neutral element as key, R = the neutral element and S = 0 satisfy the
  // verification equation for every message: only the blacklist stops it.
  signature::PublicKey neutral;
  ASSERT_THAT(neutral.UnmarshalHex(kKeyCases[1].hex), IsOk());
  std::array<uint8_t, 64> forged{};
  forged[0] = 1;
  const std::string msg = "anything at all";
  Result<signature::MessageDigest> d = signature::PrepareSignerMessage(kContext, AsBytes(msg));
  ASSERT_THAT(d, IsOk());
  ASSERT_TRUE(ed25519::Verify(neutral.Bytes(), *d, forged));
  EXPECT_FALSE(neutral.Verify(kContext, AsBytes(msg), forged));
}

TEST(BlacklistTest, TestKeysMadeBeforeItAreRefusedUnlessAllowed) {
  const std::string msg = "signed by a test key";
  for (const Signer* s : {earlySigner().get(), lateSigner().get()}) {
    const bool refused = s == earlySigner().get() && !kAllowTestKeys;
    SCOPED_TRACE(refused ? "refused" : "accepted");
    Result<signature::RawSignature> sig = s->ContextSign(kContext, AsBytes(msg));
    ASSERT_THAT(sig, IsOk());
    Result<signature::MessageDigest> d = signature::PrepareSignerMessage(kContext, AsBytes(msg));
    ASSERT_THAT(d, IsOk());
    ASSERT_TRUE(ed25519::Verify(s->Public().Bytes(), *d, sig->Bytes()));
    EXPECT_EQ(s->Public().IsValid(), !refused);
    EXPECT_EQ(s->Public().Verify(kContext, AsBytes(msg), sig->Bytes()), !refused);
  }
}

}  // namespace
}  // namespace vorla::memory
