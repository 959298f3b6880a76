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

// The variable-time inversion follows Bernstein and Yang, "Fast constant-time gcd computation
// and modular inversion" (2019): batches of 62 division steps on the low words of f and g,
// each batch then applied to the full values as a 2x2 matrix. Numbers are held in five signed
// limbs of 62 bits.
struct Signed62 {
  int64_t v[5];
};

constexpr uint64_t kMask62 = (uint64_t{1} << 62) - 1;
constexpr Signed62 kModulus = {{static_cast<int64_t>(kMask62 - 18), static_cast<int64_t>(kMask62),
                                static_cast<int64_t>(kMask62), static_cast<int64_t>(kMask62), 127}};
// p^-1 mod 2^62.
constexpr uint64_t kModulusInv62 = 0x39435e50d79435e5;

__extension__ typedef __int128 Int128;

// Matrix is the transition of a batch of division steps, scaled by 2^62:
// 2^62 [f', g'] = [u v; q r] [f, g].
struct Matrix {
  int64_t u, v, q, r;
};

// divsteps62Vartime runs 62 division steps on the low words of f and g, returning the new eta
// (minus delta) and the transition matrix.
int64_t divsteps62Vartime(int64_t eta, uint64_t f, uint64_t g, Matrix& t) {
  uint64_t u = 1, v = 0, q = 0, r = 1;
  int i = 62;
  for (;;) {
    // Steps that only halve g, all at once; a sentinel bit stops the count at i.
    const int zeros = __builtin_ctzll(g | (~uint64_t{0} << i));
    g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    eta -= zeros;
    i -= zeros;
    if (i == 0) {
      break;
    }
    // f and g are odd. With eta negative, swap in (g, -f).
    int limit;
    uint64_t w;
    if (eta < 0) {
      eta = -eta;
      uint64_t tmp = f;
      f = g;
      g = 0 - tmp;
      tmp = u;
      u = q;
      q = 0 - tmp;
      tmp = v;
      v = r;
      r = 0 - tmp;
      // Cancel up to six low bits of g (no more than i, nor eta + 1, before the next swap).
      limit = static_cast<int>(eta) + 1 > i ? i : static_cast<int>(eta) + 1;
      const uint64_t m = (~uint64_t{0} >> (64 - limit)) & 63;
      w = (f * g * (f * f - 2)) & m;
    } else {
      // Cancel up to four low bits of g.
      limit = static_cast<int>(eta) + 1 > i ? i : static_cast<int>(eta) + 1;
      const uint64_t m = (~uint64_t{0} >> (64 - limit)) & 15;
      w = f + (((f + 1) & 4) << 1);
      w = (0 - w * g) & m;
    }
    g += f * w;
    q += u * w;
    r += v * w;
  }
  t = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q),
       static_cast<int64_t>(r)};
  return eta;
}

// updateDe applies t to d and e modulo p, adding multiples of p so that the division by 2^62
// is exact. d and e stay in (-2p, p).
void updateDe(Signed62& d, Signed62& e, const Matrix& t) {
  const int64_t sd = d.v[4] >> 63, se = e.v[4] >> 63;
  int64_t md = (t.u & sd) + (t.v & se);
  int64_t me = (t.q & sd) + (t.r & se);
  Int128 cd = static_cast<Int128>(t.u) * d.v[0] + static_cast<Int128>(t.v) * e.v[0];
  Int128 ce = static_cast<Int128>(t.q) * d.v[0] + static_cast<Int128>(t.r) * e.v[0];
  md -= static_cast<int64_t>((kModulusInv62 * static_cast<uint64_t>(cd) + md) & kMask62);
  me -= static_cast<int64_t>((kModulusInv62 * static_cast<uint64_t>(ce) + me) & kMask62);
  cd += static_cast<Int128>(kModulus.v[0]) * md;
  ce += static_cast<Int128>(kModulus.v[0]) * me;
  cd >>= 62;
  ce >>= 62;
  for (int i = 1; i < 5; i++) {
    cd += static_cast<Int128>(t.u) * d.v[i] + static_cast<Int128>(t.v) * e.v[i] +
          static_cast<Int128>(kModulus.v[i]) * md;
    ce += static_cast<Int128>(t.q) * d.v[i] + static_cast<Int128>(t.r) * e.v[i] +
          static_cast<Int128>(kModulus.v[i]) * me;
    d.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cd) & kMask62);
    e.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(ce) & kMask62);
    cd >>= 62;
    ce >>= 62;
  }
  d.v[4] = static_cast<int64_t>(cd);
  e.v[4] = static_cast<int64_t>(ce);
}

// updateFg applies t to the first len limbs of f and g; the division by 2^62 is exact.
void updateFg(int len, Signed62& f, Signed62& g, const Matrix& t) {
  Int128 cf = static_cast<Int128>(t.u) * f.v[0] + static_cast<Int128>(t.v) * g.v[0];
  Int128 cg = static_cast<Int128>(t.q) * f.v[0] + static_cast<Int128>(t.r) * g.v[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < len; i++) {
    cf += static_cast<Int128>(t.u) * f.v[i] + static_cast<Int128>(t.v) * g.v[i];
    cg += static_cast<Int128>(t.q) * f.v[i] + static_cast<Int128>(t.r) * g.v[i];
    f.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cf) & kMask62);
    g.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(cg) & kMask62);
    cf >>= 62;
    cg >>= 62;
  }
  f.v[len - 1] = static_cast<int64_t>(cf);
  g.v[len - 1] = static_cast<int64_t>(cg);
}

}  // namespace

Bignum25519 RecipVartime(const Bignum25519& a) {
  uint8_t bytes[32];
  Contract(bytes, a);
  const uint64_t w0 = load64(bytes), w1 = load64(bytes + 8);
  const uint64_t w2 = load64(bytes + 16), w3 = load64(bytes + 24);
  Signed62 g = {
      {static_cast<int64_t>(w0 & kMask62), static_cast<int64_t>(((w0 >> 62) | (w1 << 2)) & kMask62),
       static_cast<int64_t>(((w1 >> 60) | (w2 << 4)) & kMask62),
       static_cast<int64_t>(((w2 >> 58) | (w3 << 6)) & kMask62), static_cast<int64_t>(w3 >> 56)}};
  Signed62 d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}}, f = kModulus;
  int64_t eta = -1;
  int len = 5;
  for (;;) {
    Matrix t;
    eta = divsteps62Vartime(eta, static_cast<uint64_t>(f.v[0]), static_cast<uint64_t>(g.v[0]), t);
    updateDe(d, e, t);
    updateFg(len, f, g, t);
    if (g.v[0] == 0) {
      int64_t rest = 0;
      for (int j = 1; j < len; j++) {
        rest |= g.v[j];
      }
      if (rest == 0) {
        break;
      }
    }
    // Drop the top limb of f and g once both are only sign.
    const int64_t fn = f.v[len - 1], gn = g.v[len - 1];
    if (len > 1 && (fn ^ (fn >> 63)) == 0 && (gn ^ (gn >> 63)) == 0) {
      f.v[len - 2] = static_cast<int64_t>(static_cast<uint64_t>(f.v[len - 2]) |
                                          (static_cast<uint64_t>(fn) << 62));
      g.v[len - 2] = static_cast<int64_t>(static_cast<uint64_t>(g.v[len - 2]) |
                                          (static_cast<uint64_t>(gn) << 62));
      len--;
    }
  }
  // Now f = +-1 (or p when a = 0, with d = 0) and the inverse is d * f. Limbs 0-3 of d are
  // in [0, 2^62) and limb 4 is small and signed: fold them into a field element.
  uint8_t low[32] = {};
  const uint64_t l0 = static_cast<uint64_t>(d.v[0]), l1 = static_cast<uint64_t>(d.v[1]);
  const uint64_t l2 = static_cast<uint64_t>(d.v[2]), l3 = static_cast<uint64_t>(d.v[3]);
  store64(low, l0 | (l1 << 62));
  store64(low + 8, (l1 >> 2) | (l2 << 60));
  store64(low + 16, (l2 >> 4) | (l3 << 58));
  store64(low + 24, l3 >> 6);
  Bignum25519 r = Expand(low);
  const int64_t top = d.v[4];
  // 2^248 = limb 4 bit 44.
  const Bignum25519 high =
      Mul(Bignum25519{{static_cast<uint64_t>(top < 0 ? -top : top), 0, 0, 0, 0}},
          Bignum25519{{0, 0, 0, 0, uint64_t{1} << 44}});
  r = top < 0 ? SubReduce(r, high) : AddReduce(r, high);
  return f.v[len - 1] < 0 ? Neg(r) : r;
}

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
