// Differential target for the many-signature verify: the input is cut into a group of 1 to 17
// signatures, each with its key, signature, message and variant taken from the input or bent
// into the cases where verifiers disagree (small-order and non-canonical keys and R, S at and
// above L, genuine signatures with one bit changed). Every backend the CPU has must give, for
// every item, exactly the single verifier's answer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "ed25519/ed25519.h"

namespace ed = vorla::ed25519;

namespace {

// The eight points of small order, two written with the sign bit on x = 0, and non-canonical
// encodings with a y field from p up.
constexpr uint8_t kSpecial[][32] = {
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x00},
    {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
};

// L, little-endian.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Reader hands out the input's bytes in order, and zeros once they run out.
struct Reader {
  std::span<const uint8_t> in;
  uint8_t byte() {
    if (in.empty()) {
      return 0;
    }
    const uint8_t b = in[0];
    in = in.subspan(1);
    return b;
  }
  void fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; i++) {
      out[i] = byte();
    }
  }
};

// setScalar writes L + add (add < 16) or L - 1 - sub as S.
void setScalar(uint8_t s[32], uint8_t v) {
  std::memcpy(s, kOrder, 32);
  unsigned carry = v % 16;
  if (v & 16) {
    // L - 1 - (v % 16): the largest scalars still accepted as reduced.
    unsigned borrow = 1 + v % 16;
    for (int i = 0; i < 32; i++) {
      const unsigned d = s[i] - borrow;
      s[i] = static_cast<uint8_t>(d);
      borrow = d > 0xff ? 1 : 0;
    }
    return;
  }
  for (int i = 0; i < 32 && carry != 0; i++) {
    carry += s[i];
    s[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
}

struct Item {
  std::array<uint8_t, 32> key;
  std::array<uint8_t, 64> sig;
  std::vector<uint8_t> message;
  std::vector<uint8_t> context;
  uint8_t flag = ed::kFlagPlain;
};

Item makeItem(Reader& r) {
  Item it;
  const uint8_t mode = r.byte(), pick = r.byte();
  r.fill(it.key.data(), 32);
  r.fill(it.sig.data(), 64);
  it.message.resize(r.byte() % 48);
  r.fill(it.message.data(), it.message.size());
  if (mode & 0x80) {
    it.flag = (pick & 1) ? ed::kFlagPh : ed::kFlagCtx;
    it.context.resize(1 + pick % 8, pick);
  }
  switch (mode & 3) {
    case 1: {
      // A genuine signature from the key bytes as a seed.
      const ed::PrivateKey k = ed::NewKeyFromSeed(it.key);
      it.key = k.Public();
      it.sig = ed::internal::sign(k.Bytes(), it.message, it.flag, it.context);
      break;
    }
    case 2:
      std::memcpy(it.key.data(), kSpecial[pick % std::size(kSpecial)], 32);
      break;
    case 3:
      // y from p to 2^255 - 1.
      std::memset(it.key.data() + 1, 0xff, 30);
      it.key[0] = static_cast<uint8_t>(0xed + pick % 19);
      it.key[31] = static_cast<uint8_t>(0x7f | (pick & 0x80));
      break;
  }
  switch ((mode >> 2) & 3) {
    case 1:
      std::memcpy(it.sig.data(), kSpecial[(pick >> 3) % std::size(kSpecial)], 32);
      break;
    case 2:
      std::memset(it.sig.data() + 1, 0xff, 30);
      it.sig[0] = static_cast<uint8_t>(0xed + pick % 19);
      it.sig[31] = static_cast<uint8_t>(0x7f | (pick & 0x80));
      break;
  }
  if (((mode >> 4) & 3) == 1) {
    setScalar(it.sig.data() + 32, pick);
  } else if (((mode >> 4) & 3) == 2) {
    std::memset(it.sig.data() + 32, 0, 32);
    it.sig[32] = pick;
  }
  if (mode & 0x40) {
    const uint8_t bit = r.byte();
    it.sig[(bit >> 3) % 64] ^= static_cast<uint8_t>(1u << (bit & 7));
  }
  return it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{std::span<const uint8_t>(data, size)};
  const size_t n = 1 + r.byte() % 17;
  std::vector<Item> group;
  for (size_t i = 0; i < n; i++) {
    group.push_back(makeItem(r));
  }
  std::vector<ed::VerifyItem> items;
  bool want[17];
  for (size_t i = 0; i < n; i++) {
    const Item& it = group[i];
    items.push_back({it.key, it.message, it.sig, it.flag, it.context});
    want[i] = ed::internal::verify(it.key, it.message, it.sig, it.flag, it.context);
  }
  for (ed::Backend b : ed::SupportedBackends()) {
    bool got[17];
    ed::internal::verifyMany(b, items, std::span(got, n));
    if (!std::equal(got, got + n, want)) {
      std::abort();
    }
  }
  return 0;
}
