#include "common/crypto/hash/hash.h"

#include <algorithm>

#include "common/crypto/hash/digest.h"
#include "platform/ct/ct.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"

namespace vorla::hash {
namespace {

const Hash& emptyDigest() {
  static const Hash h = [] {
    Hash e;
    e.FromBytes();
    return e;
  }();
  return h;
}

bool constantTimeEqual(const std::array<uint8_t, Hash::kSize>& a,
                       const std::array<uint8_t, Hash::kSize>& b) {
  uint64_t diff = 0;
  for (size_t i = 0; i < Hash::kSize; i++) {
    diff |= a[i] ^ b[i];
  }
  return ct::IsZeroMask(diff) != 0;
}

}  // namespace

void Hash::fromParts(std::span<const std::span<const uint8_t>> parts) {
  Digester& d = Digester::ForThread(Algorithm::kSHA512_256);
  d.Begin();
  for (std::span<const uint8_t> p : parts) {
    d.Update(p);
  }
  d.Finish(b_);
}

void Hash::Empty() { b_ = emptyDigest().b_; }

bool Hash::IsEmpty() const { return constantTimeEqual(b_, emptyDigest().b_); }

bool Hash::Equal(const Hash* other) const {
  return other != nullptr && constantTimeEqual(b_, other->b_);
}

void Init() { (void)emptyDigest(); }

}  // namespace vorla::hash
