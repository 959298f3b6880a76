#include "common/crypto/signature/signers/memory/memory.h"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "common/crypto/signature/context.h"
#include "platform/ct/ct.h"
#include "platform/digest/digest.h"

namespace vorla::memory {
namespace {

// TestKeys is the set of the public keys of every test signer made so far.
struct TestKeys {
  std::shared_mutex mu;
  std::unordered_set<signature::PublicKey> keys;
};

TestKeys& theTestKeys() {
  static TestKeys t;
  return t;
}

// The canonical encodings (sign bit clear) of the points whose order divides 8, one per y,
// and the non-canonical encodings of y = p and y = p + 1.
constexpr std::array<std::string_view, 7> kBlacklistedKeys = {
    "0000000000000000000000000000000000000000000000000000000000000000",  // y = 0, order 4
    "0100000000000000000000000000000000000000000000000000000000000000",  // neutral element
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",  // order 8
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p - 1, order 2
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
};

}  // namespace

Signer::~Signer() { Reset(); }

Result<signature::RawSignature> Signer::ContextSign(const signature::Context& context,
                                                    std::span<const uint8_t> message) const {
  VORLA_ASSIGN_OR_RETURN(const signature::MessageDigest digest,
                         signature::PrepareSignerMessage(context, message));
  const ed25519::Signature sig =
      ed25519::internal::sign(key_.Bytes(), digest, ed25519::kFlagPlain, {});
  return signature::RawSignature(sig);
}

signature::PublicKey Signer::Public() const {
  const ed25519::PublicKey pub = key_.Public();
  return signature::PublicKey(pub);
}

void Signer::Reset() { key_ = ed25519::PrivateKey(std::array<uint8_t, ed25519::PrivateKeySize>{}); }

std::string Signer::String() const { return "[redacted private key]"; }

std::unique_ptr<Signer> NewTestSigner(std::string_view name) {
  std::array<uint8_t, ed25519::SeedSize> seed =
      digest::Sum512_256({{reinterpret_cast<const uint8_t*>(name.data()), name.size()}});
  auto signer = std::make_unique<Signer>(ed25519::NewKeyFromSeed(seed));
  ct::Wipe(seed.data(), seed.size());
  TestKeys& t = theTestKeys();
  std::unique_lock lock(t.mu);
  t.keys.insert(signer->Public());
  return signer;
}

void BuildPublicKeyBlacklist(bool allowTestKeys) {
  if (!allowTestKeys) {
    TestKeys& t = theTestKeys();
    std::shared_lock lock(t.mu);
    for (const signature::PublicKey& k : t.keys) {
      signature::internal::BlacklistPublicKey(k);
    }
  }
  for (std::string_view hex : kBlacklistedKeys) {
    signature::PublicKey k;
    Status st = k.UnmarshalHex(hex);
    if (!st.ok()) {
      errors::Abort("signature: failed to decode blacklisted public key: " + st.error().Message());
    }
    signature::internal::BlacklistPublicKey(k);
  }
}

}  // namespace vorla::memory
