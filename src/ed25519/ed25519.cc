#include "ed25519/ed25519.h"

#include <cstring>
#include <string>
#include <utility>

#include "ed25519/internal/ge25519/ge25519.h"
#include "ed25519/internal/ge25519/lanes.h"
#include "ed25519/internal/modm/modm.h"
#include "platform/ct/ct.h"
#include "platform/digest/digest.h"

namespace vorla::ed25519 {
namespace {

constexpr char kDomainPrefix[] = "SigEd25519 no Ed25519 collisions";

// L as four little-endian 64-bit words.
constexpr uint64_t kOrder[4] = {0x5812631a5cf5d3ed, 0x14def9dea2f79cd6, 0x0000000000000000,
                                0x1000000000000000};

// hasher is the thread's SHA-512 digester, reused from call to call.
digest::Digester& hasher() { return digest::Digester::ForThread(digest::Algorithm::kSHA512); }

// writeDom2 feeds the domain prefix of the ctx and ph variants into the hash.
void writeDom2(digest::Digester& h, uint8_t flag, std::span<const uint8_t> context) {
  if (flag == kFlagPlain) {
    return;
  }
  if (context.size() > MaxContextLength) {
    errors::Abort("ed25519: bad context length: " + std::to_string(context.size()));
  }
  const uint8_t head[2] = {flag, static_cast<uint8_t>(context.size())};
  h.Update(kDomainPrefix, sizeof(kDomainPrefix) - 1);
  h.Update(head, 2);
  h.Update(context);
}

// clamp clears the low three bits and the top bit of the secret scalar and sets bit 254.
void clamp(uint8_t h[32]) {
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
}

// unwrap is the flag and context bytes that opts select.
Result<std::pair<uint8_t, std::span<const uint8_t>>> unwrap(const Options& opts) {
  const std::span<const uint8_t> ctx(reinterpret_cast<const uint8_t*>(opts.Context.data()),
                                     opts.Context.size());
  if (ctx.empty()) {
    return std::pair<uint8_t, std::span<const uint8_t>>(kFlagPlain, {});
  }
  if (ctx.size() > MaxContextLength) {
    return errors::New("ed25519: bad context length: " + std::to_string(ctx.size()));
  }
  return std::pair<uint8_t, std::span<const uint8_t>>(kFlagCtx, ctx);
}

// prepare makes the checks that need no point arithmetic, in the order of RFC 8032 section
// 5.1.7, and fills in the equation; false rejects. Aborts on a key of another length.
bool prepare(const VerifyItem& item, ge25519::Equation& eq) {
  if (item.publicKey.size() != PublicKeySize) {
    errors::Abort("ed25519: bad public key length: " + std::to_string(item.publicKey.size()));
  }
  const std::span<const uint8_t> sig = item.sig;
  if (sig.size() != SignatureSize || (sig[63] & 0xe0) != 0) {
    return false;
  }
  // h = SHA-512(dom2 || R || A || M) mod L, over the key bytes exactly as received.
  digest::Digester& hs = hasher();
  uint8_t digest[64];
  hs.Begin();
  writeDom2(hs, item.flag, item.context);
  hs.Update(sig.first(32));
  hs.Update(item.publicKey);
  hs.Update(item.message);
  hs.Finish(digest);

  const std::span<const uint8_t, 32> sBytes(sig.data() + 32, 32);
  if (!internal::scMinimal(sBytes)) {
    return false;
  }
  eq.key = item.publicKey.data();
  eq.h = modm::Expand(digest);
  eq.s = modm::Expand(sBytes);
  return true;
}

// accept is the verdict on a solved equation: the key decoded, and [h](-A) + [S]B encodes
// (canonically) to R. The cofactor is not applied.
bool accept(const VerifyItem& item, const ge25519::Solution& solution) {
  return solution.decoded && std::memcmp(solution.r, item.sig.data(), 32) == 0;
}

}  // namespace

PrivateKey::~PrivateKey() { ct::Wipe(bytes_.data(), bytes_.size()); }

std::array<uint8_t, SeedSize> PrivateKey::Seed() const {
  std::array<uint8_t, SeedSize> s;
  std::memcpy(s.data(), bytes_.data(), SeedSize);
  return s;
}

PublicKey PrivateKey::Public() const {
  PublicKey p;
  std::memcpy(p.data(), bytes_.data() + SeedSize, PublicKeySize);
  return p;
}

Result<Signature> PrivateKey::Sign(RandomSource* /*rand*/, std::span<const uint8_t> message,
                                   const Options& opts) const {
  VORLA_ASSIGN_OR_RETURN(const auto variant, unwrap(opts));
  VORLA_ASSIGN_OR_RETURN(const uint8_t flag,
                         internal::checkHash(variant.first, message, opts.HashFunc()));
  return internal::sign(bytes_, message, flag, variant.second);
}

Result<Signature> PrivateKey::Sign(RandomSource* /*rand*/, std::span<const uint8_t> message,
                                   PreHash opts) const {
  VORLA_ASSIGN_OR_RETURN(const uint8_t flag, internal::checkHash(kFlagPlain, message, opts));
  return internal::sign(bytes_, message, flag, {});
}

namespace internal {

Result<uint8_t> checkHash(uint8_t flag, std::span<const uint8_t> message, PreHash h) {
  switch (h) {
    case PreHash::kNone:
      return flag;
    case PreHash::kSHA512:
      if (message.size() != 64) {
        return errors::New("ed25519: bad message hash length: " + std::to_string(message.size()));
      }
      return kFlagPh;
    default:
      return ErrUnexpectedHash;
  }
}

}  // namespace internal

PrivateKey NewKeyFromSeed(std::span<const uint8_t> seed) {
  if (seed.size() != SeedSize) {
    errors::Abort("ed25519: bad seed length: " + std::to_string(seed.size()));
  }
  digest::Digester& hs = hasher();
  uint8_t h[64];
  hs.Begin();
  hs.Update(seed);
  hs.Finish(h);
  hs.Clear();
  clamp(h);
  modm::Bignum256 a = modm::Expand(std::span<const uint8_t>(h, 32));
  ge25519::Ge25519 pa = ge25519::ScalarmultBaseNiels(a);

  std::array<uint8_t, PrivateKeySize> key;
  std::memcpy(key.data(), seed.data(), SeedSize);
  ge25519::Pack(std::span<uint8_t, 32>(key.data() + SeedSize, 32), pa);
  // The public key is public.
  VORLA_CT_PUBLIC(key.data() + SeedSize, PublicKeySize);

  ct::Wipe(h, sizeof(h));
  ct::Wipe(&a, sizeof(a));
  ge25519::Reset(pa);
  PrivateKey out(key);
  ct::Wipe(key.data(), key.size());
  return out;
}

namespace internal {

Signature sign(std::span<const uint8_t> privateKey, std::span<const uint8_t> message, uint8_t flag,
               std::span<const uint8_t> context) {
  if (privateKey.size() != PrivateKeySize) {
    errors::Abort("ed25519: bad private key length: " + std::to_string(privateKey.size()));
  }
  digest::Digester& hs = hasher();
  uint8_t h[64];
  hs.Begin();
  hs.Update(privateKey.first(SeedSize));
  hs.Finish(h);
  clamp(h);
  modm::Bignum256 a = modm::Expand(std::span<const uint8_t>(h, 32));

  // r = SHA-512(dom2 || prefix || M) mod L.
  uint8_t digest[64];
  hs.Begin();
  writeDom2(hs, flag, context);
  hs.Update(h + 32, 32);
  hs.Update(message);
  hs.Finish(digest);
  modm::Bignum256 r = modm::Expand(digest);

  Signature sig;
  const std::span<uint8_t, 32> rBytes(sig.data(), 32);
  ge25519::Ge25519 pr = ge25519::ScalarmultBaseNiels(r);
  ge25519::Pack(rBytes, pr);

  // k = SHA-512(dom2 || R || A || M) mod L, with A as stored in the key.
  hs.Begin();
  writeDom2(hs, flag, context);
  hs.Update(rBytes);
  hs.Update(privateKey.subspan(SeedSize, PublicKeySize));
  hs.Update(message);
  hs.Finish(digest);
  hs.Clear();
  const modm::Bignum256 k = modm::Expand(digest);

  // S = k a + r mod L.
  modm::Bignum256 s = modm::Add(modm::Mul(k, a), r);
  modm::Contract(std::span<uint8_t, 32>(sig.data() + 32, 32), s);
  // The signature is public.
  VORLA_CT_PUBLIC(sig.data(), sig.size());

  ct::Wipe(h, sizeof(h));
  ct::Wipe(digest, sizeof(digest));
  ct::Wipe(&a, sizeof(a));
  ct::Wipe(&r, sizeof(r));
  ct::Wipe(&s, sizeof(s));
  ge25519::Reset(pr);
  return sig;
}

bool scMinimal(std::span<const uint8_t, 32> s) {
  for (int i = 3; i >= 0; i--) {
    uint64_t w = 0;
    for (int j = 7; j >= 0; j--) {
      w = (w << 8) | s[8 * i + j];
    }
    if (w > kOrder[i]) {
      return false;
    }
    if (w < kOrder[i]) {
      return true;
    }
  }
  return false;
}

bool verify(std::span<const uint8_t> publicKey, std::span<const uint8_t> message,
            std::span<const uint8_t> sig, uint8_t flag, std::span<const uint8_t> context) {
  const VerifyItem item{publicKey, message, sig, flag, context};
  ge25519::Equation eq;
  if (!prepare(item, eq)) {
    return false;
  }
  ge25519::Solution solution;
  ge25519::SolvePortableVartime(&eq, 1, &solution);
  return accept(item, solution);
}

void verifyMany(Backend backend, std::span<const VerifyItem> items, std::span<bool> ok) {
  if (ok.size() != items.size()) {
    errors::Abort("ed25519: VerifyMany needs one answer per item");
  }
  // The lanes are filled with the items that reach the equation only. A group of lanes costs
  // its full width whatever it holds: measured, eight IFMA lanes and four AVX2 lanes each cost
  // about two single verifications, so a lone item past the last full group goes to the
  // portable code.
  const size_t group = backend == Backend::kAvx2 ? 4 : ge25519::kMaxLanes;
  const size_t fewest = 2;
  ge25519::Equation eqs[ge25519::kMaxLanes];
  ge25519::Solution solutions[ge25519::kMaxLanes];
  size_t index[ge25519::kMaxLanes];
  size_t n = 0;
  const auto flush = [&] {
    const size_t rest = n % group;
    const size_t laned = rest >= fewest ? n : n - rest;
    if (laned > 0) {
      switch (backend) {
        case Backend::kIfma:
          ge25519::SolveIfmaVartime(eqs, laned, solutions);
          break;
        case Backend::kAvx2:
          ge25519::SolveAvx2Vartime(eqs, laned, solutions);
          break;
        case Backend::kPortable:
          ge25519::SolvePortableVartime(eqs, laned, solutions);
          break;
      }
    }
    ge25519::SolvePortableVartime(eqs + laned, n - laned, solutions + laned);
    for (size_t j = 0; j < n; j++) {
      ok[index[j]] = accept(items[index[j]], solutions[j]);
    }
    n = 0;
  };
  for (size_t i = 0; i < items.size(); i++) {
    ok[i] = false;
    if (!prepare(items[i], eqs[n])) {
      continue;
    }
    index[n++] = i;
    if (n == ge25519::kMaxLanes) {
      flush();
    }
  }
  if (n > 0) {
    flush();
  }
}

}  // namespace internal

void VerifyMany(std::span<const VerifyItem> items, std::span<bool> ok) {
  internal::verifyMany(ActiveBackend(), items, ok);
}

}  // namespace vorla::ed25519
