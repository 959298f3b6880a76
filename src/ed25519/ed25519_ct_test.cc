// Checks that key derivation and signing are constant time. Run under valgrind memcheck in a
// build with VORLA_CT_VALIDATION: the seed, the private key and the message are marked
// undefined, so memcheck reports every branch and memory address that depends on them. The
// library declassifies its public outputs (the public key and the signature) itself.
//
// A plain program rather than a GoogleTest one: the test framework's own comparisons would
// branch on the secrets. It returns non-zero when an output differs from the one computed
// without marking.
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "ed25519/ed25519.h"
#include "platform/ct/ct.h"

namespace {

using vorla::ed25519::kFlagCtx;
using vorla::ed25519::kFlagPh;
using vorla::ed25519::kFlagPlain;
using vorla::ed25519::NewKeyFromSeed;
using vorla::ed25519::PrivateKey;
using vorla::ed25519::Signature;

bool check(int round, uint8_t flag) {
  std::array<uint8_t, 32> seed;
  std::array<uint8_t, 64> message;
  for (int i = 0; i < 32; i++) {
    seed[i] = static_cast<uint8_t>(round * 31 + i * 7 + 1);
  }
  for (int i = 0; i < 64; i++) {
    message[i] = static_cast<uint8_t>(round * 17 + i * 3);
  }
  static constexpr std::string_view kContext = "ct";
  const std::span<const uint8_t> context(reinterpret_cast<const uint8_t*>(kContext.data()),
                                         flag == kFlagPlain ? 0 : kContext.size());

  // The reference run, on unmarked data.
  const PrivateKey want = NewKeyFromSeed(seed);
  const Signature wantSig = vorla::ed25519::internal::sign(want.Bytes(), message, flag, context);

  VORLA_CT_SECRET(seed.data(), seed.size());
  const PrivateKey key = NewKeyFromSeed(seed);
  const auto pub = key.Public();
  if (std::memcmp(pub.data(), want.Public().data(), pub.size()) != 0) {
    std::fprintf(stderr, "round %d: public key differs\n", round);
    return false;
  }

  std::array<uint8_t, 64> priv;
  std::memcpy(priv.data(), want.Bytes().data(), priv.size());
  VORLA_CT_SECRET(priv.data(), priv.size());
  VORLA_CT_SECRET(message.data(), message.size());
  const Signature sig = vorla::ed25519::internal::sign(priv, message, flag, context);
  VORLA_CT_PUBLIC(message.data(), message.size());
  if (std::memcmp(sig.data(), wantSig.data(), sig.size()) != 0) {
    std::fprintf(stderr, "round %d flag %d: signature differs\n", round, flag);
    return false;
  }
  return true;
}

}  // namespace

int main() {
  int failures = 0;
  for (int round = 0; round < 4; round++) {
    for (uint8_t flag : {kFlagPlain, kFlagCtx, kFlagPh}) {
      failures += check(round, flag) ? 0 : 1;
    }
  }
  if (failures != 0) {
    std::fprintf(stderr, "ed25519_ct_test: %d failures\n", failures);
    return 1;
  }
  std::printf("ed25519_ct_test: ok\n");
  return 0;
}
