/*
 * Tests key derivation, signing and verification in three ways: against vector files, against
 * hand-built edge cases and against libsodium. Hex strings are decoded to bytes on the way in and
 * results are mostly encoded back to hex for comparison, so a mismatch prints readably. Because
 * signing is deterministic, the tests can demand exact signature bytes instead of only a
 * successful verification. The acceptance tests build signatures from chosen scalars with the
 * group arithmetic directly, which reaches inputs that signing would not produce. Random sources
 * passed to signing either record a failure when read or are null.
 */
#include "ed25519/ed25519.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ed25519/internal/ge25519/ge25519.h"
#include "ed25519/internal/modm/modm.h"
#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::ed25519 {
namespace {

using errors::ErrorText;
using errors::HasError;
using Bytes = std::vector<uint8_t>;

// Two digits make one byte, so "0a10" becomes {10, 16}. An empty string gives an empty vector, and
// a trailing odd digit is dropped by the division. A pair that does not start like a number makes
// std::stoi throw, which fails the running test.
Bytes fromHex(const std::string& hex) {
  Bytes b(hex.size() / 2);
  for (size_t i = 0; i < b.size(); i++) {
    b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return b;
}

// The high four bits come first: 0xed gives 'e' (14) and then 'd' (13). The digits are lower case,
// which the comparisons with vector text rely on.
std::string toHex(std::span<const uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += kDigits[x >> 4];
    s += kDigits[x & 15];
  }
  return s;
}

std::string readFile(const std::string& name) {
  return testing::Contents(std::string(VORLA_TESTDATA_DIR) + "/" + name);
}

// Produces the 64-byte digest that the Ed25519ph cases pass as their message, since the library
// expects the caller to have hashed already. It uses OpenSSL, so the digest does not depend on the
// code under test.
Bytes sha512(std::span<const uint8_t> m) {
  Bytes d(64);
  unsigned n = 0;
  EXPECT_EQ(EVP_Digest(m.data(), m.size(), d.data(), &n, EVP_sha512(), nullptr), 1);
  return d;
}

// A view, not a copy: the characters behind s must outlive every use of the returned span.
std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A random source that must never be read.
class NoRandom : public RandomSource {
 public:
  // ADD_FAILURE marks the test as failed but lets it continue, so the signature checks that follow
  // still run. The buffer is left unwritten.
  void Read(std::span<uint8_t>) override { ADD_FAILURE() << "signing read the random source"; }
};

// The string must decode to exactly 32 bytes, because NewKeyFromSeed aborts the whole test program
// on another length.
PrivateKey keyFromSeedHex(const std::string& hex) { return NewKeyFromSeed(fromHex(hex)); }

TEST(Ed25519Test, Rfc8032Vectors) {
  const auto doc = nlohmann::json::parse(readFile("rfc8032_vectors.json"));
  int count = 0;
  for (const auto& v : doc["vectors"]) {
    const std::string name = v["section"].get<std::string>() + " " + v["name"].get<std::string>();
    SCOPED_TRACE(name);
    const PrivateKey key = keyFromSeedHex(v["secret_key"]);
    ASSERT_EQ(toHex(key.Public()), v["public_key"].get<std::string>());
    Bytes message = fromHex(v["message"]);
    // Both temporary vectors live until the end of this declaration, and the string copies the
    // bytes, so nothing dangles afterwards. The named string is needed because Options holds only
    // a view of the context.
    const std::string context(reinterpret_cast<const char*>(fromHex(v["context"]).data()),
                              fromHex(v["context"]).size());
    const std::string algorithm = v["algorithm"];
    Options opts{.Context = context};
    uint8_t flag = kFlagPlain;
    if (algorithm == "Ed25519ctx") {
      flag = kFlagCtx;
    } else if (algorithm == "Ed25519ph") {
      // Signing and verification both receive the digest from here on, so the message variable is
      // replaced rather than kept beside it.
      message = sha512(message);
      opts.Hash = PreHash::kSHA512;
      flag = kFlagPh;
    } else {
      ASSERT_EQ(algorithm, "Ed25519");
    }
    NoRandom rand;
    const Result<Signature> sig = key.Sign(&rand, message, opts);
    // A fatal check, because the lines below dereference the result.
    ASSERT_THAT(sig, errors::IsOk());
    EXPECT_EQ(toHex(*sig), v["signature"].get<std::string>());
    EXPECT_TRUE(internal::verify(key.Public(), message, *sig, flag, asBytes(context)));
    // The other variants do not accept it.
    for (uint8_t other : {kFlagPlain, kFlagCtx, kFlagPh}) {
      // The variant is bound into the hash through the domain prefix. Even with an empty context,
      // Ed25519ctx hashes a prefix that plain Ed25519 does not, so the same key, message and
      // signature must fail under the other two flags.
      if (other != flag) {
        EXPECT_FALSE(internal::verify(key.Public(), message, *sig, other, asBytes(context)));
      }
    }
    count++;
  }
  // Without the count, a shortened vector file would pass after checking fewer cases.
  EXPECT_EQ(count, 10);
}

// The classic file of 1024 keys and signatures: key derivation, signing and verification.
TEST(Ed25519Test, SignInputVectors) {
  std::istringstream in(readFile("sign.input"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    SCOPED_TRACE("line " + std::to_string(count + 1));
    std::vector<std::string> f;
    std::stringstream ls(line);
    // An empty field between two colons is kept as an empty string, which is how an empty message
    // appears. A colon at the end of the line adds no further field.
    for (std::string part; std::getline(ls, part, ':');) {
      f.push_back(part);
    }
    ASSERT_GE(f.size(), 4u);
    if (f.size() == 3) {
      f.push_back("");
    }
    // The first field holds the whole 64-byte private key as 128 digits. Only the first 64 digits,
    // the seed, go into the derivation; comparing the full field afterwards also checks the
    // derived public half.
    const PrivateKey key = keyFromSeedHex(f[0].substr(0, 64));
    ASSERT_EQ(toHex(key.Bytes()), f[0]);
    const Bytes message = fromHex(f[2]);
    const Signature sig = internal::sign(key.Bytes(), message, kFlagPlain, {});
    // Only the first 128 digits of the field, 64 bytes, are the signature, so the rest is cut off
    // before comparing.
    ASSERT_EQ(toHex(sig), f[3].substr(0, 128));
    ASSERT_TRUE(Verify(key.Public(), message, sig));
    count++;
  }
  EXPECT_EQ(count, 1024);
}

// Wycheproof's verdicts, all of which these acceptance rules share. A case whose verdict
// differed would be listed here with its reason.
struct WycheproofException {
  int tcId;
  bool accept;
  const char* reason;
};
const std::vector<WycheproofException> kWycheproofExceptions = {};

TEST(Ed25519Test, WycheproofVectors) {
  const auto doc = nlohmann::json::parse(readFile("ed25519_test.json"));
  int count = 0;
  std::set<int> seen;
  for (const auto& group : doc["testGroups"]) {
    const Bytes pub = fromHex(group["publicKey"]["pk"]);
    for (const auto& t : group["tests"]) {
      const int id = t["tcId"];
      SCOPED_TRACE("tcId " + std::to_string(id) + " " + t["comment"].get<std::string>());
      bool want = t["result"] == "valid";
      // The line above would silently turn an "acceptable" verdict into a rejection, so such a
      // case stops the test and has to be decided explicitly.
      ASSERT_NE(t["result"], "acceptable");
      for (const auto& e : kWycheproofExceptions) {
        if (e.tcId == id) {
          want = e.accept;
          // Records which exceptions matched a real case. The size comparison at the end then
          // fails if an entry names an id absent from the file or if two entries share one id.
          seen.insert(id);
        }
      }
      // The signature is passed at whatever length the vector has, since a wrong length is an
      // ordinary rejection. The public key has to be 32 bytes, or verification aborts.
      EXPECT_EQ(Verify(pub, fromHex(t["msg"]), fromHex(t["sig"])), want);
      count++;
    }
  }
  EXPECT_EQ(count, 151);
  EXPECT_EQ(seen.size(), kWycheproofExceptions.size());
}

// neutralKey is y = p + 1: the neutral element written with a y field above p.
const Bytes kNeutralKey =
    fromHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
// L, little-endian.
const Bytes kOrder = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// basePointMultiple is the canonical encoding of [s]B for a little-endian s < L.
Bytes basePointMultiple(const Bytes& s) {
  Bytes out(32);
  // Expand loads the scalar, the multiplication yields the point and Pack writes its 32-byte
  // encoding. Signing is not involved, so a test can pick S itself and get the matching R.
  ge25519::Pack(std::span<uint8_t, 32>(out.data(), 32),
                ge25519::ScalarmultBaseNiels(modm::Expand(s)));
  return out;
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// Adds two 32-byte little-endian numbers modulo 2^256; the carry out of the last byte is dropped.
// That makes subtraction possible: adding 32 bytes of 0xff is adding -1. For L the first byte is
// 0xed + 0xff = 0x1ec, which stores 0xec and carries 1, and each later byte plus 0xff plus the
// carry comes back unchanged, giving L - 1.
Bytes addToScalar(Bytes s, const Bytes& add) {
  unsigned carry = 0;
  for (size_t i = 0; i < 32; i++) {
    carry += s[i] + add[i];
    s[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  return s;
}

TEST(Ed25519Test, AcceptanceRules) {
  const PrivateKey key =
      keyFromSeedHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const PublicKey pub = key.Public();
  const Bytes msg = {'h', 'e', 'l', 'l', 'o'};
  const Signature good = internal::sign(key.Bytes(), msg, kFlagPlain, {});
  const Bytes sig(good.begin(), good.end());
  const Bytes r(sig.begin(), sig.begin() + 32), s(sig.begin() + 32, sig.end());
  ASSERT_TRUE(Verify(pub, msg, sig));

  // The scalars 0, 1 and 5. Since [L]B is the neutral element, S = L + 5 yields the same point as
  // S = 5, so in the cases that add L the equation itself holds and only the range check S < L can
  // reject them.
  Bytes small = Bytes(32, 0);
  Bytes one = small;
  one[0] = 1;
  Bytes five = small;
  five[0] = 5;

  // Takes the vector by value, so the signature and key shared by the cases stay unchanged.
  auto flip = [](Bytes b, size_t byte, uint8_t bit) {
    b[byte] ^= bit;
    return b;
  };
  Bytes pubBytes(pub.begin(), pub.end());

  // Each rejected case should break one rule where possible. The last two encode the right point
  // for S = 0 in another way, with y = p + 1 or with the sign bit set; they must fail because R is
  // compared with the canonical encoding, not decoded to a point.
  struct Case {
    const char* name;
    Bytes pub, msg, sig;
    bool want;
  } const cases[] = {
      {"valid", pubBytes, msg, sig, true},
      {"empty signature", pubBytes, msg, {}, false},
      {"short signature", pubBytes, msg, Bytes(sig.begin(), sig.end() - 1), false},
      {"long signature", pubBytes, msg, concat(sig, {0}), false},
      {"byte 63 bit 5", pubBytes, msg, flip(sig, 63, 0x20), false},
      {"byte 63 bit 6", pubBytes, msg, flip(sig, 63, 0x40), false},
      {"byte 63 bit 7", pubBytes, msg, flip(sig, 63, 0x80), false},
      {"sign bit of R", pubBytes, msg, flip(sig, 31, 0x80), false},
      {"sign bit of the key", flip(pubBytes, 31, 0x80), msg, sig, false},
      {"other message", pubBytes, Bytes{'h'}, sig, false},
      {"key with no point",
       fromHex("0200000000000000000000000000000000000000000000000000000000000000"), msg, sig,
       false},
      // With the neutral key the equation is R = [S]B whatever the message.
      {"y = p + 1 key, S = 0", kNeutralKey, msg, concat(basePointMultiple(small), small), true},
      {"y = p + 1 key, S = 5", kNeutralKey, Bytes{}, concat(basePointMultiple(five), five), true},
      {"y = p + 1 key, S = L", kNeutralKey, msg, concat(basePointMultiple(small), kOrder), false},
      {"y = p + 1 key, S = L + 1", kNeutralKey, msg,
       concat(basePointMultiple(one), addToScalar(kOrder, one)), false},
      {"y = p + 1 key, S = L + 5", kNeutralKey, msg,
       concat(basePointMultiple(five), addToScalar(kOrder, five)), false},
      {"y = p + 1 key, R with y field p + 1", kNeutralKey, msg, concat(kNeutralKey, small), false},
      {"y = p + 1 key, R neutral with sign bit", kNeutralKey, msg,
       concat(flip(basePointMultiple(small), 31, 0x80), small), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(c.pub, c.msg, c.sig), c.want);
  }

  // S + L, for any valid signature where it still fits below 2^253, is rejected.
  int tried = 0;
  // Counts signatures actually tested, not messages, so skipped ones are replaced by the next
  // one-byte message.
  for (int i = 0; tried < 8; i++) {
    const Bytes m = {static_cast<uint8_t>(i)};
    const Signature g = internal::sign(key.Bytes(), m, kFlagPlain, {});
    const Bytes high = addToScalar(Bytes(g.begin() + 32, g.end()), kOrder);
    // 0xe0 covers bits 253 to 255. A sum with one of them set would be refused for its top bits
    // alone and would say nothing about the comparison with L.
    if (high[31] & 0xe0) {
      continue;
    }
    tried++;
    EXPECT_TRUE(Verify(pub, m, g));
    // R is unchanged and S + L is congruent to S modulo L, so the equation still holds. Accepting
    // it would give one message two valid signatures.
    EXPECT_FALSE(Verify(pub, m, concat(Bytes(g.begin(), g.begin() + 32), high))) << i;
  }
}

TEST(Ed25519Test, SignOptions) {
  const PrivateKey key =
      keyFromSeedHex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7");
  const Bytes msg = {1, 2, 3};
  const Bytes digest = sha512(msg);
  // Named strings, because the cases below store only views of them. 255 and 256 lie on either
  // side of the context length limit.
  const std::string ctx255(255, 'c'), ctx256(256, 'c');
  NoRandom rand;
  const Signature plain = internal::sign(key.Bytes(), msg, kFlagPlain, {});

  // flag is the variant that Sign is expected to choose from opts; verifying under it proves the
  // choice. Error cases leave the loop before flag is read, so their 0 does not mean kFlagCtx.
  struct Case {
    const char* name;
    Options opts;
    Bytes msg;
    const char* wantErr;  // null: success
    uint8_t flag;
  } const cases[] = {
      {"empty context is plain", {}, msg, nullptr, kFlagPlain},
      {"one-byte context", {.Context = "x"}, msg, nullptr, kFlagCtx},
      {"context", {.Context = "foo"}, msg, nullptr, kFlagCtx},
      {"255-byte context", {.Context = ctx255}, msg, nullptr, kFlagCtx},
      {"256-byte context", {.Context = ctx256}, msg, "ed25519: bad context length: 256", 0},
      {"pre-hash", {.Hash = PreHash::kSHA512}, digest, nullptr, kFlagPh},
      {"pre-hash with context",
       {.Hash = PreHash::kSHA512, .Context = "foo"},
       digest,
       nullptr,
       kFlagPh},
      {"pre-hash of 32 bytes",
       {.Hash = PreHash::kSHA512},
       Bytes(32, 0),
       "ed25519: bad message hash length: 32",
       0},
      {"pre-hash of 63 bytes",
       {.Hash = PreHash::kSHA512},
       Bytes(63, 0),
       "ed25519: bad message hash length: 63",
       0},
      {"pre-hash of 65 bytes",
       {.Hash = PreHash::kSHA512},
       Bytes(65, 0),
       "ed25519: bad message hash length: 65",
       0},
      {"SHA-256", {.Hash = PreHash::kSHA256}, msg, ErrUnexpectedHash.msg.data(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Signature> sig = key.Sign(&rand, c.msg, c.opts);
    if (c.wantErr != nullptr) {
      EXPECT_THAT(sig, ErrorText(c.wantErr));
      continue;
    }
    ASSERT_THAT(sig, errors::IsOk());
    EXPECT_TRUE(internal::verify(key.Public(), c.msg, *sig, c.flag, asBytes(c.opts.Context)));
    if (c.flag == kFlagPlain) {
      EXPECT_EQ(*sig, plain);
    } else {
      EXPECT_NE(*sig, plain);
    }
    // Deterministic: a second call gives the same bytes.
    EXPECT_EQ(*key.Sign(&rand, c.msg, c.opts), *sig);
  }

  // The three-byte message is no valid digest either, yet the error must be about the hash choice,
  // not the message length.
  EXPECT_THAT(key.Sign(&rand, msg, PreHash::kSHA384), HasError(ErrUnexpectedHash));
  // A null source shows that this overload never touches the pointer, and kNone must give the same
  // bytes as signing directly with kFlagPlain.
  EXPECT_EQ(*key.Sign(nullptr, msg, PreHash::kNone), plain);
  const Result<Signature> ph = key.Sign(nullptr, digest, PreHash::kSHA512);
  ASSERT_THAT(ph, errors::IsOk());
  EXPECT_TRUE(internal::verify(key.Public(), digest, *ph, kFlagPh, {}));
}

TEST(Ed25519Test, KeyAccessors) {
  const Bytes seed = fromHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  const PrivateKey key = NewKeyFromSeed(seed);
  const auto got = key.Seed();
  EXPECT_EQ(Bytes(got.begin(), got.end()), seed);
  EXPECT_EQ(toHex(key.Public()),
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  // Ties the accessors to the layout: bytes 32 to 63 of the key are the public key.
  EXPECT_EQ(toHex(key.Bytes().subspan(32)), toHex(key.Public()));
}

// The comparison must be decided by the most significant difference. "third word set" is 2^252 +
// 2^128: its low 16 bytes are zero, below those of L, but byte 16 is 1 where L has 0, so it is
// larger. 2^252 - 1 is the reverse, with 0xff in every lower byte but a top byte of 0x0f against
// 0x10.
TEST(Ed25519Test, ScMinimal) {
  struct Case {
    const char* name;
    Bytes s;
    bool want;
  } const cases[] = {
      {"zero", Bytes(32, 0), true},
      {"L - 1", addToScalar(kOrder, Bytes(32, 0xff)), true},
      {"L", kOrder, false},
      {"L + 1", addToScalar(kOrder, fromHex("01" + std::string(62, '0'))), false},
      {"L with a lower word smaller",
       fromHex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"), true},
      {"third word set",
       fromHex("0000000000000000000000000000000001000000000000000000000000000010"), false},
      {"2^252 - 1", fromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::scMinimal(std::span<const uint8_t, 32>(c.s.data(), 32)), c.want);
  }
}

// EXPECT_DEATH runs each statement in a child process and matches its error output, so the aborts
// do not end the test program. These are caller errors, unlike a signature of the wrong length,
// which verification simply rejects.
TEST(Ed25519DeathTest, BrokenPreconditionsAbort) {
  const PrivateKey key = keyFromSeedHex(std::string(64, '1'));
  const Bytes msg = {1};
  const Signature sig = internal::sign(key.Bytes(), msg, kFlagPlain, {});
  EXPECT_DEATH(NewKeyFromSeed(Bytes(31, 0)), "ed25519: bad seed length: 31");
  EXPECT_DEATH(internal::sign(Bytes(63, 0), msg, kFlagPlain, {}),
               "ed25519: bad private key length: 63");
  EXPECT_DEATH(internal::verify(Bytes(33, 0), msg, sig, kFlagPlain, {}),
               "ed25519: bad public key length: 33");
  EXPECT_DEATH(internal::sign(key.Bytes(), msg, kFlagCtx, Bytes(256, 0)),
               "ed25519: bad context length: 256");
}

// Byte-identical keys and signatures, and the same verdicts, as libsodium.
TEST(Ed25519Test, AgreesWithLibsodium) {
  // sodium_init returns 0 on first use, 1 when already initialised and -1 on failure.
  ASSERT_GE(sodium_init(), 0);
  // The fixed seed makes every run use the same keys, messages and flipped bits, so a reported
  // index can be reproduced.
  std::mt19937_64 rng(8);
  for (int i = 0; i < 2000; i++) {
    uint8_t seed[32];
    for (auto& b : seed) {
      b = static_cast<uint8_t>(rng());
    }
    // Lengths run from 0 to 99, so empty messages are possible.
    Bytes msg(rng() % 100);
    for (auto& b : msg) {
      b = static_cast<uint8_t>(rng());
    }
    uint8_t pk[32], sk[64], want[64];
    crypto_sign_seed_keypair(pk, sk, seed);
    crypto_sign_detached(want, nullptr, msg.data(), msg.size(), sk);

    const PrivateKey key = NewKeyFromSeed(seed);
    ASSERT_EQ(toHex(key.Public()), toHex(pk)) << i;
    Signature sig = internal::sign(key.Bytes(), msg, kFlagPlain, {});
    ASSERT_EQ(toHex(sig), toHex(want)) << i;
    ASSERT_TRUE(Verify(pk, msg, sig));
    ASSERT_EQ(crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pk), 0);

    // Picks one of the 512 signature bits: bit 300 is byte 37, mask 0x10, which lies in S, while
    // bits below 256 lie in R. Both libraries must reject the result; libsodium reports that with
    // a non-zero return.
    const size_t bit = rng() % 512;
    sig[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    ASSERT_FALSE(Verify(pk, msg, sig)) << i << " bit " << bit;
    ASSERT_NE(crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pk), 0);
  }
}

}  // namespace
}  // namespace vorla::ed25519
