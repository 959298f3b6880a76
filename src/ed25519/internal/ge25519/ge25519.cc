/*
 * Group operations on the Ed25519 curve: point encoding and decoding, doubling, a fixed-base
 * multiplication that reads its table independently of the scalar, and a variable-time
 * double-scalar multiplication. Doublings and some additions yield a completed point, ge25519p1p1,
 * where x = X/Z and y = Y/T; converting it back costs three multiplications, or four when t is
 * needed. Doubling does not read t but addition does, so a partial point may only go on to a
 * doubling or to packing. SolvePortableVartime ties the variable-time half together: it decodes a
 * key, multiplies and packs.
 */
#include "ed25519/internal/ge25519/ge25519.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ed25519/internal/ge25519/lanes.h"
#include "platform/ct/ct.h"

namespace vorla::ge25519 {
namespace {

using curve25519::Add;
using curve25519::AddReduce;
using curve25519::Mul;
using curve25519::Square;
using curve25519::Sub;
using curve25519::SubReduce;
using curve25519::SubWide;

// The formulas below feed uncarried sums (limbs below 2^53) and offset differences (below
// 2^54) straight into Mul; every product comes out carried, below 2^52.

void p1p1ToPartial(Ge25519& r, const ge25519p1p1& p) {
  r.x = Mul(p.x, p.t);
  r.y = Mul(p.y, p.z);
  r.z = Mul(p.z, p.t);
}

void p1p1ToFull(Ge25519& r, const ge25519p1p1& p) {
  r.x = Mul(p.x, p.t);
  r.y = Mul(p.y, p.z);
  r.z = Mul(p.z, p.t);
  r.t = Mul(p.x, p.y);
}

void fullToPniels(ge25519pniels& p, const Ge25519& r) {
  p.ysubx = Sub(r.y, r.x);
  p.xaddy = Add(r.y, r.x);
  p.z = r.z;
  p.t2d = Mul(r.t, ec2d);
}

// doubleP1p1 reads X, Y, Z only.
void doubleP1p1(ge25519p1p1& r, const Ge25519& p) {
  const Bignum25519 a = Square(p.x);
  const Bignum25519 b = Square(p.y);
  Bignum25519 k = Square(p.z);
  // Carried, so that r.t below stays under 2^54: 2^52 from k plus 2^53 from the 4p offset.
  k = AddReduce(k, k);
  const Bignum25519 d = Square(Add(p.x, p.y));
  r.y = Add(b, a);
  r.z = Sub(b, a);
  // (x + y)^2 - (x^2 + y^2) leaves 2xy. The subtrahends here and in r.t are uncarried, so
  // SubWide's 4p offset is needed where Sub's 2p could underflow.
  r.x = SubWide(d, r.y);
  r.t = SubWide(k, r.z);
}

void doublePartial(Ge25519& r, const Ge25519& p) {
  ge25519p1p1 t;
  doubleP1p1(t, p);
  p1p1ToPartial(r, t);
}

// nielsAdd2 adds the affine point q into r in place.
void nielsAdd2(Ge25519& r, const ge25519niels& q) {
  // r.t must be valid here. r is read in full before it is written, which allows the update in
  // place.
  const Bignum25519 a = Mul(Sub(r.y, r.x), q.ysubx);
  const Bignum25519 b = Mul(Add(r.y, r.x), q.xaddy);
  const Bignum25519 k = Mul(r.t, q.t2d);
  const Bignum25519 d = Add(r.z, r.z);
  const Bignum25519 e = Sub(b, a), h = Add(b, a);
  const Bignum25519 f = Sub(d, k), g = Add(d, k);
  r.x = Mul(e, f);
  r.y = Mul(h, g);
  r.z = Mul(g, f);
  r.t = Mul(e, h);
}

// pnielsAdd is p + q, in projective precomputed form.
void pnielsAdd(ge25519pniels& r, const Ge25519& p, const ge25519pniels& q) {
  const Bignum25519 a = Mul(Sub(p.y, p.x), q.ysubx);
  const Bignum25519 b = Mul(Add(p.y, p.x), q.xaddy);
  const Bignum25519 k = Mul(p.t, q.t2d);
  Bignum25519 d = Mul(p.z, q.z);
  d = Add(d, d);
  const Bignum25519 e = Sub(b, a), h = Add(b, a);
  const Bignum25519 f = Sub(d, k), g = Add(d, k);
  Ge25519 s;
  s.x = Mul(e, f);
  s.y = Mul(h, g);
  s.z = Mul(g, f);
  s.t = Mul(e, h);
  fullToPniels(r, s);
}

// nielsAdd2P1p1Vartime is p + q, or p - q when negative, in completed form.
void nielsAdd2P1p1Vartime(ge25519p1p1& r, const Ge25519& p, const ge25519niels& q, bool negative) {
  // -(x, y) is (-x, y): y - x and y + x trade places, and the sign change of 2dxy is made by
  // swapping d - k and d + k below.
  const Bignum25519 a = Mul(Sub(p.y, p.x), negative ? q.xaddy : q.ysubx);
  const Bignum25519 b = Mul(Add(p.y, p.x), negative ? q.ysubx : q.xaddy);
  const Bignum25519 k = Mul(p.t, q.t2d);
  const Bignum25519 d = Add(p.z, p.z);
  r.x = Sub(b, a);
  r.y = Add(b, a);
  if (negative) {
    r.z = Sub(d, k);
    r.t = Add(d, k);
  } else {
    r.z = Add(d, k);
    r.t = Sub(d, k);
  }
}

// pnielsAddP1P1Vartime is p + q, or p - q when negative, in completed form.
void pnielsAddP1P1Vartime(ge25519p1p1& r, const Ge25519& p, const ge25519pniels& q, bool negative) {
  const Bignum25519 a = Mul(Sub(p.y, p.x), negative ? q.xaddy : q.ysubx);
  const Bignum25519 b = Mul(Add(p.y, p.x), negative ? q.ysubx : q.xaddy);
  const Bignum25519 k = Mul(p.t, q.t2d);
  Bignum25519 d = Mul(p.z, q.z);
  d = Add(d, d);
  r.x = Sub(b, a);
  r.y = Add(b, a);
  if (negative) {
    r.z = Sub(d, k);
    r.t = Add(d, k);
  } else {
    r.z = Add(d, k);
    r.t = Sub(d, k);
  }
}

// scalarmultBaseChooseNiels selects b * 256^row * B (|b| <= 8) from the base table. Every entry
// of the row is read and the wanted one kept by a mask; the sign is applied by masks too.
void scalarmultBaseChooseNiels(ge25519niels& t, int row, int8_t b) {
  const uint64_t negative = ct::BitMask(static_cast<uint8_t>(b) >> 7);
  // Two's complement absolute value: for b = -3, the sign-extended value xor all ones is 2, and
  // subtracting all ones (-1) gives 3.
  const uint64_t u = (static_cast<uint64_t>(b) ^ negative) - negative;
  // The neutral element: y - x = 1, y + x = 1, 2dxy = 0.
  alignas(16) uint8_t packed[96] = {1};
  // packed holds three 32-byte little-endian fields: y - x, y + x and the t2d value. When b is 0
  // no entry matches and these values remain.
  packed[32] = 1;
  const uint8_t* entries = NielsBaseMultiples[row][0];
#if defined(__SSE2__)
  // Six 128-bit accumulators, one row entry at a time.
  __m128i acc[6];
  for (int k = 0; k < 6; k++) {
    acc[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(packed) + k);
  }
  for (uint64_t j = 0; j < 8; j++) {
    const __m128i m = _mm_set1_epi64x(static_cast<long long>(ct::EqMask(u, j + 1)));
    const __m128i* e = reinterpret_cast<const __m128i*>(entries + 96 * j);
    for (int k = 0; k < 6; k++) {
      acc[k] = _mm_or_si128(_mm_andnot_si128(m, acc[k]), _mm_and_si128(m, _mm_load_si128(e + k)));
    }
  }
  for (int k = 0; k < 6; k++) {
    _mm_store_si128(reinterpret_cast<__m128i*>(packed) + k, acc[k]);
  }
#else
  uint64_t w[12];
  std::memcpy(w, packed, sizeof(w));
  for (uint64_t j = 0; j < 8; j++) {
    const uint64_t m = ct::EqMask(u, j + 1);
    for (int k = 0; k < 12; k++) {
      uint64_t e;
      std::memcpy(&e, entries + 96 * j + 8 * k, 8);
      w[k] ^= m & (e ^ w[k]);
    }
  }
  std::memcpy(packed, w, sizeof(w));
#endif
  const std::span<const uint8_t, 96> p(packed);
  Bignum25519 ysubx = curve25519::Expand(p.subspan<0, 32>());
  Bignum25519 xaddy = curve25519::Expand(p.subspan<32, 32>());
  const Bignum25519 t2d = curve25519::Expand(p.subspan<64, 32>());
  const Bignum25519 negT2d = Sub(Bignum25519{}, t2d);
  for (int i = 0; i < 5; i++) {
    const uint64_t x = negative & (ysubx.v[i] ^ xaddy.v[i]);
    t.ysubx.v[i] = ysubx.v[i] ^ x;
    t.xaddy.v[i] = xaddy.v[i] ^ x;
    t.t2d.v[i] = ct::Select(negative, negT2d.v[i], t2d.v[i]);
  }
}

}  // namespace

namespace {

void packWithInverse(std::span<uint8_t, 32> out, const Ge25519& p, const Bignum25519& zi) {
  const Bignum25519 x = Mul(p.x, zi);
  const Bignum25519 y = Mul(p.y, zi);
  uint8_t parity[32];
  // Parity is defined on the canonical residue, so x must be contracted before its low bit is
  // read.
  curve25519::Contract(parity, x);
  curve25519::Contract(out, y);
  out[31] ^= static_cast<uint8_t>((parity[0] & 1) << 7);
}

}  // namespace

void Pack(std::span<uint8_t, 32> out, const Ge25519& p) {
  packWithInverse(out, p, curve25519::Recip(p.z));
}

void PackVartime(std::span<uint8_t, 32> out, const Ge25519& p) {
  packWithInverse(out, p, curve25519::RecipVartime(p.z));
}

std::optional<Ge25519> UnpackNegativeVartime(std::span<const uint8_t, 32> in) {
  static constexpr Bignum25519 kOne = {{1, 0, 0, 0, 0}};
  const uint8_t sign = in[31] >> 7;
  Ge25519 r;
  r.y = curve25519::Expand(in);
  r.z = kOne;
  Bignum25519 num = Square(r.y);    // y^2
  Bignum25519 den = Mul(num, ecd);  // d y^2
  num = SubReduce(num, r.z);        // u = y^2 - 1
  den = AddReduce(r.z, den);        // v = d y^2 + 1
  const Bignum25519 den2 = Square(den);
  const Bignum25519 den4 = Square(den2);
  const Bignum25519 den6 = Mul(den4, den2);
  // One exponentiation covers both the division u / v and the square root, so no separate
  // inversion is needed.
  Bignum25519 t = Mul(Mul(den6, num), den);  // u v^7
  t = curve25519::PowTwo252m3(t);            // (u v^7)^((p-5)/8)
  t = Mul(Mul(t, num), den);
  t = Mul(Mul(t, den), den);
  r.x = t;  // u v^3 (u v^7)^((p-5)/8)

  // v x^2 is u when x is a root, -u when x * sqrt(-1) is.
  const Bignum25519 check = Mul(Square(r.x), den);
  uint8_t a[32], b[32];
  curve25519::Contract(a, SubReduce(check, num));
  static constexpr uint8_t kZero[32] = {};
  if (std::memcmp(a, kZero, 32) != 0) {
    curve25519::Contract(b, AddReduce(check, num));
    if (std::memcmp(b, kZero, 32) != 0) {
      return std::nullopt;
    }
    r.x = Mul(r.x, sqrtNeg1);
  }
  curve25519::Contract(a, r.x);
  // Matching parity is the one to flip, as the result is the negative of the encoded point: sign 0
  // with a nonzero even x gives p - x, which is odd. x = 0 stays 0.
  if ((a[0] & 1) == sign) {
    r.x = curve25519::Neg(r.x);
  }
  r.t = Mul(r.x, r.y);
  return r;
}

Ge25519 ScalarmultBaseNiels(const modm::Bignum256& s) {
  int8_t digits[64];
  modm::ContractWindow4(digits, s);

  ge25519niels t;
  // The scalar is read as sum digits[i] * 16^i, and row k holds multiples of 256^k * B. Odd digits
  // go first, without their factor 16: digits[3] has weight 16 * 256, so it uses row 1.
  scalarmultBaseChooseNiels(t, 0, digits[1]);
  // Row 0 carries 2xy, so this is the extended point (2x, 2y, 2, 2xy).
  Ge25519 r;
  r.x = SubReduce(t.xaddy, t.ysubx);
  r.y = AddReduce(t.xaddy, t.ysubx);
  r.z = Bignum25519{{2, 0, 0, 0, 0}};
  r.t = t.t2d;
  for (int i = 3; i < 64; i += 2) {
    scalarmultBaseChooseNiels(t, i / 2, digits[i]);
    nielsAdd2(r, t);
  }
  // Four doublings supply the factor 16 of the odd digits. The first three skip t; the last must
  // restore it for nielsAdd2.
  doublePartial(r, r);
  doublePartial(r, r);
  doublePartial(r, r);
  r = Double(r);
  scalarmultBaseChooseNiels(t, 0, digits[0]);
  // Row 0 stores 2xy, so the factor d is put in here to get the 2dxy that nielsAdd2 expects.
  t.t2d = Mul(t.t2d, ecd);
  nielsAdd2(r, t);
  for (int i = 2; i < 64; i += 2) {
    scalarmultBaseChooseNiels(t, i / 2, digits[i]);
    nielsAdd2(r, t);
  }
  ct::Wipe(digits, sizeof(digits));
  ct::Wipe(&t, sizeof(t));
  return r;
}

Ge25519 DoubleScalarmultVartime(const Ge25519& p, const modm::Bignum256& s1,
                                const modm::Bignum256& s2) {
  // One signed digit per bit, digit i having weight 2^i. Nonzero digits must be odd, and at most
  // 15 in size in slide1, for the |v| / 2 lookups: -5 takes pre[2] = 5p and subtracts it.
  int8_t slide1[256], slide2[256];
  modm::ContractSlidingWindow(slide1, s1, 5);
  modm::ContractSlidingWindow(slide2, s2, 7);

  // pre[i] = (2i + 1) p.
  ge25519pniels pre[8];
  fullToPniels(pre[0], p);
  const Ge25519 d = Double(p);
  for (int i = 0; i < 7; i++) {
    pnielsAdd(pre[i + 1], d, pre[i]);
  }

  Ge25519 r = {{{0}}, {{1}}, {{1}}, {{0}}};
  // Doubling the neutral element is wasted work, so leading zero digits are skipped. With both
  // scalars zero the neutral element is returned.
  int i = 255;
  while (i >= 0 && slide1[i] == 0 && slide2[i] == 0) {
    i--;
  }
  ge25519p1p1 t;
  for (; i >= 0; i--) {
    doubleP1p1(t, r);
    if (slide1[i] != 0) {
      p1p1ToFull(r, t);
      const int v = slide1[i];
      pnielsAddP1P1Vartime(t, r, pre[(v < 0 ? -v : v) / 2], v < 0);
    }
    if (slide2[i] != 0) {
      p1p1ToFull(r, t);
      const int v = slide2[i];
      nielsAdd2P1p1Vartime(t, r, nielsSlidingMultiples[(v < 0 ? -v : v) / 2], v < 0);
    }
    p1p1ToPartial(r, t);
  }
  // x, y and z are valid but t is not, because the last conversion was partial. PackVartime needs
  // no t.
  return r;
}

Ge25519 Double(const Ge25519& p) {
  ge25519p1p1 t;
  doubleP1p1(t, p);
  Ge25519 r;
  p1p1ToFull(r, t);
  return r;
}

void SolvePortableVartime(const Equation* eqs, size_t n, Solution* out) {
  for (size_t i = 0; i < n; i++) {
    const std::optional<Ge25519> negA =
        UnpackNegativeVartime(std::span<const uint8_t, 32>(eqs[i].key, 32));
    // out[i].r is written only when the key decodes, so decoded must be checked before r is read.
    // r is then h * (-A) + s * B, with A the point the key encodes.
    out[i].decoded = negA.has_value();
    if (negA) {
      PackVartime(out[i].r, DoubleScalarmultVartime(*negA, eqs[i].h, eqs[i].s));
    }
  }
}

void Reset(Ge25519& p) {
  curve25519::Reset(p.x);
  curve25519::Reset(p.y);
  curve25519::Reset(p.z);
  curve25519::Reset(p.t);
}

}  // namespace vorla::ge25519
