/*
 * Tests which contexts may be registered, which bytes are hashed under a context, and which
 * signatures PublicKey::Verify accepts. The registry and the key blacklist are shared by the whole
 * process, and this shapes the tests. The usual contexts are registered once, in a global
 * environment that runs before the first test, and attempts at further registration run in child
 * processes of death tests. The verification tests sign with keys made from fixed seeds, so each
 * run sees the same keys and signatures.
 */
#include "common/crypto/signature/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/crypto/signature/public_key.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "ed25519/ed25519.h"
#include "platform/digest/digest.h"
#include "platform/encoding/hex.h"
#include "testing/bytes.h"
#include "testing/matchers.h"

namespace vorla::signature {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

constexpr Context kPlain{"vorla-test/signature: plain"};
constexpr Context kOther{"vorla-test/signature: other"};
// Registered with chain separation while no chain context is set, so preparing it fails although
// its text is known.
constexpr Context kChained{"vorla-test/signature: chained"};
// Must stay out of Contexts::SetUp: the tests rely on lookups of this text failing.
constexpr Context kNeverRegistered{"vorla-test/signature: never registered"};
// The one- and two-block messages of the SHA-512/256 examples, split between context and
// message in several ways.
constexpr Context kA{"a"};
constexpr Context kAb{"ab"};
constexpr Context kAbcdefgh{"abcdefgh"};

// The contexts are registered once per process, as start-up would.
class Contexts : public ::testing::Environment {
 public:
  void SetUp() override {
    // Registering a text twice aborts the program, so a context added to this list must not be
    // registered anywhere else in the process. The comparison is by text, so it holds between a
    // literal and the registered copy.
    for (const Context& c : {kPlain, kOther, kA, kAb, kAbcdefgh}) {
      EXPECT_EQ(NewContext(c.String()), c);
    }
    EXPECT_EQ(NewContext(kChained.String(), WithChainSeparation()), kChained);
  }
};
// googletest takes ownership of the environment and deletes it. The initializer runs before main,
// early enough for the environment to be set up ahead of the tests.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Contexts);

using testing::AsBytes;

std::string hex(std::span<const uint8_t> b) { return encoding::HexEncode(b); }

// literal is `s` as an extended regular expression that matches only itself.
std::string literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Abort texts are matched as patterns, so a character such as "." needs a backslash to stand
    // for itself.
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

memory::Signer fixedSigner(uint8_t fill) {
  std::array<uint8_t, 32> seed;
  // All 32 seed bytes get the same value, so a fill names a key: 7 signs in the tests below, 8 is
  // the stranger and 9 gets blacklisted.
  seed.fill(fill);
  return memory::Signer(ed25519::NewKeyFromSeed(seed));
}

TEST(NewContextDeathTest, EnforcesTheRegistrationRules) {
  const std::string kMalformed = "signature: malformed context";
  struct Case {
    const char* name;
    std::string text;
    bool chain;
    std::string abort;  // empty: registers
  };
  // The separator has 11 bytes and the reserve is 11 + 64 = 75, so a chained text may have 255 -
  // 75 = 180 bytes: 180 registers, 181 would make 256 and aborts. Length is tested before the
  // separator, which is why 250 + 11 = 261 bytes ending in the separator report a malformed
  // context.
  const Case kCases[] = {
      {"empty", "", false, kMalformed},
      {"empty chained", "", true, kMalformed},
      {"255 bytes", std::string(255, 'x'), false, ""},
      {"256 bytes", std::string(256, 'x'), false, kMalformed},
      {"180 bytes chained", std::string(180, 'x'), true, ""},
      {"181 bytes chained", std::string(181, 'x'), true, kMalformed},
      {"181 bytes plain", std::string(181, 'x'), false, ""},
      {"separator inside", "a for chain b", false,
       "signature: context must not include ' for chain ': 'a for chain b'"},
      {"separator alone", " for chain ", true,
       "signature: context must not include ' for chain ': ' for chain '"},
      {"too long before separator", std::string(250, 'x') + " for chain ", false, kMalformed},
      {"separator without its blanks", "a for chainb", false, ""},
      {"registered before", std::string(kPlain.String()), false,
       "signature: context already registered: 'vorla-test/signature: plain'"},
      {"registered before, other options", std::string(kPlain.String()), true,
       "signature: context already registered: 'vorla-test/signature: plain'"},
      {"registered before chained", std::string(kChained.String()), false,
       "signature: context already registered: 'vorla-test/signature: chained'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Runs only in the child process of a death test, so what it registers never reaches this
    // process or the other cases.
    auto reg = [&] {
      if (c.chain) {
        NewContext(c.text, WithChainSeparation());
      } else {
        NewContext(c.text);
      }
      // Reached only if the registration did not abort. EXPECT_DEATH does not accept exit code 0,
      // so a text registered against the rules fails its case.
      std::exit(0);
    };
    if (c.abort.empty()) {
      EXPECT_EXIT(reg(), ::testing::ExitedWithCode(0), "");
    } else {
      // The anchors and the escaped text demand the exact abort message and its line feed, with
      // nothing before or after.
      EXPECT_DEATH(reg(), "^" + literal(c.abort) + "\n$");
    }
  }
}

TEST(NewContextDeathTest, RegisteredContextViewsItsOwnCopy) {
  // The source string is overwritten at its old length after registration, so a Context that
  // viewed the caller's buffer would read question marks. The exit code carries the result out of
  // the child process.
  EXPECT_EXIT(
      {
        std::string text = "vorla-test/signature: from a temporary";
        const Context c = NewContext(text);
        text.assign(text.size(), '?');
        std::exit(c.String() == "vorla-test/signature: from a temporary" &&
                          PrepareSignerContext(c).ok()
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PrepareSignerContextTest, IsTheTextOrAnError) {
  Result<std::string> plain = PrepareSignerContext(kPlain);
  ASSERT_THAT(plain, IsOk());
  EXPECT_EQ(*plain, "vorla-test/signature: plain");
  // This context passes the registry lookup and fails at the empty chain context; the unregistered
  // one below fails at the lookup itself.
  EXPECT_THAT(PrepareSignerContext(kChained), HasError(internal::errNoChainContext));
  EXPECT_THAT(PrepareSignerContext(kChained),
              ErrorText("signature: chain domain separation context not set"));
  EXPECT_THAT(PrepareSignerContext(kNeverRegistered), HasError(internal::errUnregisteredContext));
  EXPECT_THAT(PrepareSignerContext(kNeverRegistered), ErrorText("signature: unregistered context"));
}

TEST(PrepareSignerMessageTest, IsSha512_256OfContextThenMessage) {
  const std::string kDigestAbc = "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23";
  const std::string kDigest896 = "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a";
  // 112 bytes. SHA-512 padding needs at least 17 more, and 129 exceeds the 128-byte block, so this
  // message takes two blocks.
  const std::string k896 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
      "opqrsmnopqrstnopqrstu";
  struct Case {
    Context context;
    std::string message;
    std::string digest;
  };
  // "ab" with "c" and "a" with "bc" give one digest, since no length or delimiter is hashed
  // between context and message. In the third case substr(8) drops the eight bytes that the
  // context already supplies.
  const Case kCases[] = {
      {kAb, "c", kDigestAbc},
      {kA, "bc", kDigestAbc},
      {kAbcdefgh, k896.substr(8), kDigest896},
      {kAb, "c", kDigestAbc},  // again, after another digest on the same thread
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.context.String()) + " + " + c.message);
    Result<MessageDigest> d = PrepareSignerMessage(c.context, AsBytes(c.message));
    ASSERT_THAT(d, IsOk());
    EXPECT_EQ(hex(*d), c.digest);
  }
  EXPECT_THAT(PrepareSignerMessage(kChained, AsBytes("c")), HasError(internal::errNoChainContext));
  EXPECT_THAT(PrepareSignerMessage(kNeverRegistered, AsBytes("c")),
              HasError(internal::errUnregisteredContext));
}

TEST(SumTest, HashesBothParts) {
  EXPECT_EQ(hex(digest::Sum512_256({})),
            "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a");
  // The pieces are hashed as one message, so "ab" and "c" give the digest of "abc".
  EXPECT_EQ(hex(digest::Sum512_256({AsBytes("ab"), AsBytes("c")})),
            "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23");
}

TEST(VerifyTest, AcceptsOnlyTheSignatureForKeyContextAndMessage) {
  const memory::Signer signer = fixedSigner(7);
  const memory::Signer stranger = fixedSigner(8);
  const std::string msg = "vorla staking ledger";
  Result<RawSignature> good = signer.ContextSign(kPlain, AsBytes(msg));
  ASSERT_THAT(good, IsOk());
  const std::array<uint8_t, 64>& g = good->Bytes();

  // A signature made for a context's bytes without the registry: correct Ed25519 over the
  // very digest that would be verified, were the context usable.
  auto bypass = [&](const Context& c) {
    const MessageDigest d = digest::Sum512_256({c.Bytes(), AsBytes(msg)});
    return ed25519::internal::sign(signer.UnsafeBytes(), d, ed25519::kFlagPlain, {});
  };
  const ed25519::Signature unregistered = bypass(kNeverRegistered);
  const ed25519::Signature chained = bypass(kChained);
  // Shows that the signature itself is good Ed25519, so its refusal in the table below can only
  // come from the registry lookup.
  ASSERT_TRUE(ed25519::Verify(signer.Public().Bytes(),
                              digest::Sum512_256({kNeverRegistered.Bytes(), AsBytes(msg)}),
                              unregistered));

  std::vector<uint8_t> longer(g.begin(), g.end());
  // The first 64 bytes remain a valid signature, so only the size check can refuse this one.
  longer.push_back(0);
  std::array<uint8_t, 64> flipped = g;
  // Byte 10 lies in R, the first 32 bytes of the signature.
  flipped[10] ^= 1;

  struct Case {
    const char* name;
    PublicKey key;
    Context context;
    std::string message;
    std::vector<uint8_t> sig;
    bool want;
  };
  // The rejected cases up to "other key" change one input of the valid case. The last two pair a
  // context that cannot be prepared with the signature made over its bytes.
  const Case kCases[] = {
      {"valid", signer.Public(), kPlain, msg, {g.begin(), g.end()}, true},
      {"63 bytes", signer.Public(), kPlain, msg, {g.begin(), g.end() - 1}, false},
      {"65 bytes", signer.Public(), kPlain, msg, longer, false},
      {"empty", signer.Public(), kPlain, msg, {}, false},
      {"flipped bit", signer.Public(), kPlain, msg, {flipped.begin(), flipped.end()}, false},
      {"other message", signer.Public(), kPlain, msg + ".", {g.begin(), g.end()}, false},
      {"other context", signer.Public(), kOther, msg, {g.begin(), g.end()}, false},
      {"other key", stranger.Public(), kPlain, msg, {g.begin(), g.end()}, false},
      {"unregistered context",
       signer.Public(),
       kNeverRegistered,
       msg,
       {unregistered.begin(), unregistered.end()},
       false},
      {"chain context not set",
       signer.Public(),
       kChained,
       msg,
       {chained.begin(), chained.end()},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key.Verify(c.context, AsBytes(c.message), c.sig), c.want);
  }
}

TEST(VerifyTest, RefusesABlacklistedKey) {
  const memory::Signer signer = fixedSigner(9);
  const std::string msg = "refused";
  Result<RawSignature> sig = signer.ContextSign(kPlain, AsBytes(msg));
  ASSERT_THAT(sig, IsOk());
  // The signature must verify first; otherwise the refusal after blacklisting would prove nothing.
  ASSERT_TRUE(signer.Public().Verify(kPlain, AsBytes(msg), sig->Bytes()));
  // The key of fill 9 is used by no other test in this process.
  internal::BlacklistPublicKey(signer.Public());
  // The same key, message and signature as before: only the blacklist has changed, and the key
  // stays in it until the process ends.
  EXPECT_FALSE(signer.Public().Verify(kPlain, AsBytes(msg), sig->Bytes()));
  EXPECT_FALSE(signer.Public().IsValid());
}

}  // namespace
}  // namespace vorla::signature
