#include "ed25519/internal/curve25519/curve25519.h"

#include <bit>
#include <cstring>

namespace vorla::curve25519 {
namespace {

void store64(uint8_t* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) {
    w = __builtin_bswap64(w);
  }
  std::memcpy(p, &w, 8);
}

// powTwo5two0Two250mtwo0 takes b = z^(2^5 - 1) to z^(2^250 - 1).
Bignum25519 powTwo5two0Two250mtwo0(Bignum25519 b) {
  b = Mul(SquareTimes(b, 5), b);                      // 2^10 - 1
  const Bignum25519 w = Mul(SquareTimes(b, 10), b);   // 2^20 - 1
  Bignum25519 t = Mul(SquareTimes(w, 20), w);         // 2^40 - 1
  b = Mul(SquareTimes(t, 10), b);                     // 2^50 - 1
  const Bignum25519 w2 = Mul(SquareTimes(b, 50), b);  // 2^100 - 1
  t = Mul(SquareTimes(w2, 100), w2);                  // 2^200 - 1
  return Mul(SquareTimes(t, 50), b);                  // 2^250 - 1
}

}  // namespace

void Contract(std::span<uint8_t, 32> out, const Bignum25519& a) {
  // Two passes leave a value below 2^255 with carried limbs.
  Bignum25519 t = carry(carry(a));
  // Adding 19 and wrapping again gives (a mod p) + 19, whatever side of p the value was on.
  t.v[0] += 19;
  t = carry(t);
  // Adding 2^255 - 19 = p and carrying without the wrap, then dropping bit 255, leaves a mod p.
  t.v[0] += (uint64_t{1} << 51) - 19;
  t.v[1] += (uint64_t{1} << 51) - 1;
  t.v[2] += (uint64_t{1} << 51) - 1;
  t.v[3] += (uint64_t{1} << 51) - 1;
  t.v[4] += (uint64_t{1} << 51) - 1;
  t.v[1] += t.v[0] >> 51;
  t.v[0] &= kMask51;
  t.v[2] += t.v[1] >> 51;
  t.v[1] &= kMask51;
  t.v[3] += t.v[2] >> 51;
  t.v[2] &= kMask51;
  t.v[4] += t.v[3] >> 51;
  t.v[3] &= kMask51;
  t.v[4] &= kMask51;
  store64(out.data(), t.v[0] | (t.v[1] << 51));
  store64(out.data() + 8, (t.v[1] >> 13) | (t.v[2] << 38));
  store64(out.data() + 16, (t.v[2] >> 26) | (t.v[3] << 25));
  store64(out.data() + 24, (t.v[3] >> 39) | (t.v[4] << 12));
}

Bignum25519 Recip(const Bignum25519& z) {
  Bignum25519 a = Square(z);          // 2
  Bignum25519 t = SquareTimes(a, 2);  // 8
  Bignum25519 b = Mul(t, z);          // 9
  a = Mul(b, a);                      // 11
  t = Square(a);                      // 22
  b = Mul(t, b);                      // 2^5 - 1
  b = powTwo5two0Two250mtwo0(b);      // 2^250 - 1
  return Mul(SquareTimes(b, 5), a);   // 2^255 - 21
}

Bignum25519 PowTwo252m3(const Bignum25519& z) {
  Bignum25519 a = Square(z);
  Bignum25519 t = SquareTimes(a, 2);
  Bignum25519 b = Mul(t, z);
  a = Mul(b, a);
  t = Square(a);
  b = Mul(t, b);
  b = powTwo5two0Two250mtwo0(b);
  return Mul(SquareTimes(b, 2), z);  // 2^252 - 3
}

void Reset(Bignum25519& a) {
  // A volatile store, so the compiler cannot drop the erasure of a value it sees as dead.
  volatile uint64_t* v = a.v;
  for (int i = 0; i < 5; i++) {
    v[i] = 0;
  }
}

}  // namespace vorla::curve25519
