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

// Decoded is what the text decoders fill: one spare byte shows a text that is too long without
// decoding it twice.
using Decoded = std::array<uint8_t, Hash::kSize + 1>;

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

Status Hash::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.size() != kSize) {
    return ErrMalformed;
  }
  std::copy(b.begin(), b.end(), b_.begin());
  return errors::Ok();
}

std::string Hash::MarshalText() const { return encoding::Base64Encode(b_); }

Status Hash::UnmarshalText(std::string_view text) {
  Decoded tmp;
  VORLA_ASSIGN_OR_RETURN(const size_t n, encoding::Base64DecodeTo(text, tmp));
  return UnmarshalBinary(std::span(tmp).first(std::min(n, tmp.size())));
}

Status Hash::UnmarshalHex(std::string_view text) {
  Decoded tmp;
  VORLA_ASSIGN_OR_RETURN(const size_t n, encoding::HexDecodeTo(text, tmp));
  return UnmarshalBinary(std::span(tmp).first(std::min(n, tmp.size())));
}

std::string Hash::String() const { return encoding::HexEncode(b_); }

void Init() { (void)emptyDigest(); }

}  // namespace vorla::hash
