// Feeds arbitrary keys, signatures and messages to verification, which must never crash, and
// checks that a signature made from the input's first 32 bytes as a seed verifies and stops
// verifying when one bit of it changes. The seed corpus holds a few Wycheproof Ed25519 vectors
// (C2SP/wycheproof, Apache-2.0) laid out as key, signature, message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ed25519/ed25519.h"

namespace ed = vorla::ed25519;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 96) {
    return 0;
  }
  const std::span<const uint8_t> in(data, size);
  // Layout: public key (32), signature (64), message (the rest).
  (void)ed::Verify(in.first(32), in.subspan(96), in.subspan(32, 64));

  const ed::PrivateKey key = ed::NewKeyFromSeed(in.first(32));
  const std::span<const uint8_t> message = in.subspan(32);
  ed::Signature sig = ed::internal::sign(key.Bytes(), message, ed::kFlagPlain, {});
  if (!ed::Verify(key.Public(), message, sig)) {
    std::abort();
  }
  const size_t bit = data[32] % 512;
  sig[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  if (ed::Verify(key.Public(), message, sig)) {
    std::abort();
  }
  return 0;
}
