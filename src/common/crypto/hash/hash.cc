/*
 * Hashes byte parts with SHA-512/256 and keeps one shared empty digest, which Empty copies,
 * IsEmpty compares against and Init builds early.
 */
#include "common/crypto/hash/hash.h"

#include "platform/ct/ct.h"
#include "platform/digest/digest.h"

namespace vorla::hash {
namespace {

const Hash& emptyDigest() {
  // Initialised once even when threads race here; FromBytes without parts hashes no bytes, unlike
  // the all-zero default.
  static const Hash h = [] {
    Hash e;
    e.FromBytes();
    return e;
  }();
  return h;
}

}  // namespace

void Hash::fromParts(std::span<const std::span<const uint8_t>> parts) {
  digest::Digester& d = digest::Digester::ForThread(digest::Algorithm::kSHA512_256);
  d.Begin();
  for (std::span<const uint8_t> p : parts) {
    d.Update(p);
  }
  d.Finish(b_);
}

void Hash::Empty() { b_ = emptyDigest().b_; }

bool Hash::IsEmpty() const { return ct::Equal(b_.data(), emptyDigest().b_.data(), kSize); }

bool Hash::Equal(const Hash* other) const {
  return other != nullptr && ct::Equal(b_.data(), other->b_.data(), kSize);
}

void Init() { (void)emptyDigest(); }

}  // namespace vorla::hash
