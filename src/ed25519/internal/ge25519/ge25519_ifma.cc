// Eight verification equations side by side in the 64-bit lanes of AVX-512 registers, products
// by the 52-bit multiply-add of AVX-512 IFMA (vpmadd52luq, vpmadd52huq).
//
// A field element is five limbs of 51 bits, value = sum limb[i] * 2^(51 i), one register per
// limb, one signature per lane. The multiplier reads only the low 52 bits of its operands, so
// every operand of a product is carried: limbs 1-4 below 2^51, limb 0 below 2^51 + 2^18. Sums
// and differences are carried at once; they cost a few shifts where the product costs fifty
// multiply-adds. The 51-bit radix (rather than 52) leaves room in the 64-bit column sums to fold
// the high half of the product by 19 without a second carry chain.
//
// Every lane runs the same instructions: the scalars are cut into fixed signed radix-16
// digits (not sliding windows, which would put additions at different places in different
// lanes), and table entries are chosen per lane by masks. The few steps that are one compare
// per lane (the square-root test, the parity, the final encoding) run on the portable field
// code, lane by lane.
#include "ed25519/internal/ge25519/lanes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "ed25519/internal/curve25519/curve25519.h"
#include "ed25519/internal/ge25519/ge25519.h"

// GCC 12's AVX-512 shift intrinsics start from a register they leave undefined on purpose.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define VORLA_IFMA __attribute__((target("avx512f,avx512ifma")))

namespace vorla::ge25519 {
namespace {

constexpr int kLanes = 8;
using V = __m512i;

struct Fe {
  V v[5];
};

VORLA_IFMA inline V splat(uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }

// times19 is 19 c, as 16 c + 2 c + c.
VORLA_IFMA inline V times19(V c) {
  return _mm512_add_epi64(_mm512_add_epi64(_mm512_slli_epi64(c, 4), _mm512_slli_epi64(c, 1)), c);
}

// carry brings limbs below 2^63 to carried form.
VORLA_IFMA inline void carry(Fe& r) {
  const V m = splat(curve25519::kMask51);
  for (int i = 0; i < 4; i++) {
    const V c = _mm512_srli_epi64(r.v[i], 51);
    r.v[i] = _mm512_and_si512(r.v[i], m);
    r.v[i + 1] = _mm512_add_epi64(r.v[i + 1], c);
  }
  const V c = _mm512_srli_epi64(r.v[4], 51);
  r.v[4] = _mm512_and_si512(r.v[4], m);
  r.v[0] = _mm512_add_epi64(r.v[0], times19(c));
}

VORLA_IFMA inline Fe constant(uint64_t l0, uint64_t l1 = 0, uint64_t l2 = 0, uint64_t l3 = 0,
                              uint64_t l4 = 0) {
  return {{splat(l0), splat(l1), splat(l2), splat(l3), splat(l4)}};
}

VORLA_IFMA inline Fe constant(const curve25519::Bignum25519& a) {
  return constant(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]);
}

VORLA_IFMA inline Fe add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; i++) {
    r.v[i] = _mm512_add_epi64(a.v[i], b.v[i]);
  }
  carry(r);
  return r;
}

// sub is a + 2p - b, carried; b must be carried, so that no limb goes below zero.
VORLA_IFMA inline Fe sub(const Fe& a, const Fe& b) {
  Fe r;
  r.v[0] = _mm512_sub_epi64(_mm512_add_epi64(a.v[0], splat(curve25519::kTwoP0)), b.v[0]);
  for (int i = 1; i < 5; i++) {
    r.v[i] = _mm512_sub_epi64(_mm512_add_epi64(a.v[i], splat(curve25519::kTwoP1234)), b.v[i]);
  }
  carry(r);
  return r;
}

// reduceColumns folds the ten column sums of a product, lo[k] + 2 hi[k-1] at weight 2^(51 k),
// back below 2^255 (2^255 = 19) and carries. Each column sum is below 15 * 2^52, so 19 times one
// is below 2^61 and nothing overflows.
VORLA_IFMA inline Fe reduceColumns(const V lo[9], const V hi[9]) {
  V z[10];
  z[0] = lo[0];
  for (int k = 1; k < 9; k++) {
    z[k] = _mm512_add_epi64(lo[k], _mm512_slli_epi64(hi[k - 1], 1));
  }
  z[9] = _mm512_slli_epi64(hi[8], 1);
  Fe r;
  for (int k = 0; k < 5; k++) {
    r.v[k] = _mm512_add_epi64(z[k], times19(z[k + 5]));
  }
  carry(r);
  return r;
}

VORLA_IFMA Fe mul(const Fe& a, const Fe& b) {
  V lo[9], hi[9];
  for (int k = 0; k < 9; k++) {
    lo[k] = _mm512_setzero_si512();
    hi[k] = _mm512_setzero_si512();
  }
  for (int i = 0; i < 5; i++) {
    for (int j = 0; j < 5; j++) {
      lo[i + j] = _mm512_madd52lo_epu64(lo[i + j], a.v[i], b.v[j]);
      hi[i + j] = _mm512_madd52hi_epu64(hi[i + j], a.v[i], b.v[j]);
    }
  }
  return reduceColumns(lo, hi);
}

VORLA_IFMA Fe sq(const Fe& a) {
  // The cross products are summed once and doubled.
  V lo[9], hi[9], clo[9], chi[9];
  for (int k = 0; k < 9; k++) {
    lo[k] = hi[k] = clo[k] = chi[k] = _mm512_setzero_si512();
  }
  for (int i = 0; i < 5; i++) {
    lo[2 * i] = _mm512_madd52lo_epu64(lo[2 * i], a.v[i], a.v[i]);
    hi[2 * i] = _mm512_madd52hi_epu64(hi[2 * i], a.v[i], a.v[i]);
    for (int j = i + 1; j < 5; j++) {
      clo[i + j] = _mm512_madd52lo_epu64(clo[i + j], a.v[i], a.v[j]);
      chi[i + j] = _mm512_madd52hi_epu64(chi[i + j], a.v[i], a.v[j]);
    }
  }
  for (int k = 1; k < 8; k++) {
    lo[k] = _mm512_add_epi64(lo[k], _mm512_slli_epi64(clo[k], 1));
    hi[k] = _mm512_add_epi64(hi[k], _mm512_slli_epi64(chi[k], 1));
  }
  return reduceColumns(lo, hi);
}

VORLA_IFMA Fe sqTimes(Fe a, int n) {
  do {
    a = sq(a);
  } while (--n > 0);
  return a;
}

// pow2250m1 is z^(2^250 - 1), and z^11 in z11: the common part of the inversion and the
// square root.
VORLA_IFMA Fe pow2250m1(const Fe& z, Fe& z11) {
  Fe a = sq(z);          // 2
  Fe t = sqTimes(a, 2);  // 8
  Fe b = mul(t, z);      // 9
  a = mul(b, a);         // 11
  z11 = a;
  b = mul(sq(a), b);              // 2^5 - 1
  b = mul(sqTimes(b, 5), b);      // 2^10 - 1
  Fe w = mul(sqTimes(b, 10), b);  // 2^20 - 1
  t = mul(sqTimes(w, 20), w);     // 2^40 - 1
  b = mul(sqTimes(t, 10), b);     // 2^50 - 1
  w = mul(sqTimes(b, 50), b);     // 2^100 - 1
  t = mul(sqTimes(w, 100), w);    // 2^200 - 1
  return mul(sqTimes(t, 50), b);  // 2^250 - 1
}

VORLA_IFMA Fe recip(const Fe& z) {
  Fe z11;
  const Fe b = pow2250m1(z, z11);
  return mul(sqTimes(b, 5), z11);
}

VORLA_IFMA Fe powTwo252m3(const Fe& z) {
  Fe z11;
  const Fe b = pow2250m1(z, z11);
  return mul(sqTimes(b, 2), z);
}

// Moving elements between lanes and one Bignum25519 per lane.
VORLA_IFMA Fe load(const curve25519::Bignum25519 x[kLanes]) {
  Fe r;
  for (int k = 0; k < 5; k++) {
    alignas(64) uint64_t w[kLanes];
    for (int l = 0; l < kLanes; l++) {
      w[l] = x[l].v[k];
    }
    r.v[k] = _mm512_load_si512(w);
  }
  return r;
}

VORLA_IFMA void store(curve25519::Bignum25519 x[kLanes], const Fe& a) {
  for (int k = 0; k < 5; k++) {
    alignas(64) uint64_t w[kLanes];
    _mm512_store_si512(w, a.v[k]);
    for (int l = 0; l < kLanes; l++) {
      x[l].v[k] = w[l];
    }
  }
}

VORLA_IFMA inline void maskMov(Fe& r, __mmask8 m, const Fe& a) {
  for (int k = 0; k < 5; k++) {
    r.v[k] = _mm512_mask_mov_epi64(r.v[k], m, a.v[k]);
  }
}

// The point forms of ge25519.h, one point per lane.
struct Ext {
  Fe x, y, z, t;
};
struct P1p1 {
  Fe x, y, z, t;
};
struct Niels {
  Fe ysubx, xaddy, t2d;
};
struct PNiels {
  Fe ysubx, xaddy, z, t2d;
};

VORLA_IFMA void toPartial(Ext& r, const P1p1& p) {
  r.x = mul(p.x, p.t);
  r.y = mul(p.y, p.z);
  r.z = mul(p.z, p.t);
}

VORLA_IFMA void toFull(Ext& r, const P1p1& p) {
  toPartial(r, p);
  r.t = mul(p.x, p.y);
}

VORLA_IFMA void toPniels(PNiels& q, const Ext& p) {
  q.ysubx = sub(p.y, p.x);
  q.xaddy = add(p.y, p.x);
  q.z = p.z;
  q.t2d = mul(p.t, constant(ec2d));
}

// dbl reads X, Y, Z only.
VORLA_IFMA void dbl(P1p1& r, const Ext& p) {
  const Fe a = sq(p.x);
  const Fe b = sq(p.y);
  Fe k = sq(p.z);
  k = add(k, k);
  const Fe d = sq(add(p.x, p.y));
  r.y = add(b, a);
  r.z = sub(b, a);
  r.x = sub(d, r.y);
  r.t = sub(k, r.z);
}

// finishAdd completes an addition from A = (Y - X) ysubx, B = (Y + X) xaddy, K = T t2d and
// D = 2 Z (times z).
VORLA_IFMA inline void finishAdd(P1p1& r, const Fe& a, const Fe& b, const Fe& k, const Fe& d) {
  r.x = sub(b, a);
  r.y = add(b, a);
  r.z = add(d, k);
  r.t = sub(d, k);
}

VORLA_IFMA void addPniels(P1p1& r, const Ext& p, const PNiels& q) {
  const Fe a = mul(sub(p.y, p.x), q.ysubx);
  const Fe b = mul(add(p.y, p.x), q.xaddy);
  const Fe k = mul(p.t, q.t2d);
  const Fe zz = mul(p.z, q.z);
  finishAdd(r, a, b, k, add(zz, zz));
}

VORLA_IFMA void addNiels(P1p1& r, const Ext& p, const Niels& q) {
  const Fe a = mul(sub(p.y, p.x), q.ysubx);
  const Fe b = mul(add(p.y, p.x), q.xaddy);
  const Fe k = mul(p.t, q.t2d);
  finishAdd(r, a, b, k, add(p.z, p.z));
}

// negateWhere replaces the point by its negation in the lanes of m: y - x and y + x change
// places and 2dxy changes sign.
template <class P>
VORLA_IFMA inline void negateWhere(P& q, __mmask8 m) {
  const Fe ysubx = q.ysubx;
  maskMov(q.ysubx, m, q.xaddy);
  maskMov(q.xaddy, m, ysubx);
  maskMov(q.t2d, m, sub(constant(0), q.t2d));
}

// Digits is one radix-16 digit of every lane: its absolute value and the lanes where it is
// negative.
struct Digits {
  V abs;
  __mmask8 negative;
};

VORLA_IFMA Digits digitsAt(const int8_t d[kLanes][64], int i) {
  alignas(64) uint64_t abs[kLanes];
  unsigned negative = 0;
  for (int l = 0; l < kLanes; l++) {
    const int v = d[l][i];
    abs[l] = static_cast<uint64_t>(v < 0 ? -v : v);
    negative |= (v < 0 ? 1u : 0u) << l;
  }
  Digits r;
  std::memcpy(&r.abs, abs, sizeof(abs));
  r.negative = static_cast<__mmask8>(negative);
  return r;
}

// selectPniels is pre[|digit| - 1] in every lane (the neutral point for 0), negated where the
// digit is.
VORLA_IFMA void selectPniels(PNiels& r, const PNiels pre[8], const Digits& d) {
  r.ysubx = r.xaddy = r.z = constant(1);
  r.t2d = constant(0);
  for (int j = 0; j < 8; j++) {
    const __mmask8 m = _mm512_cmpeq_epi64_mask(d.abs, splat(static_cast<uint64_t>(j + 1)));
    maskMov(r.ysubx, m, pre[j].ysubx);
    maskMov(r.xaddy, m, pre[j].xaddy);
    maskMov(r.z, m, pre[j].z);
    maskMov(r.t2d, m, pre[j].t2d);
  }
  negateWhere(r, d.negative);
}

// BaseTable holds j B for j = 1..8 in affine precomputed form, lane j - 1 of each register
// holding entry j, so that one permutation per limb picks every lane's entry.
struct BaseTable {
  Fe ysubx, xaddy, t2d;
};

// baseLimbs is the table as plain words: [coordinate][limb][entry].
struct BaseLimbs {
  alignas(64) uint64_t w[3][5][kLanes];
};

const BaseLimbs& baseLimbs() {
  static const BaseLimbs table = [] {
    BaseLimbs t;
    for (int j = 0; j < kLanes; j++) {
      const uint8_t* e = NielsBaseMultiples[0][j];
      // Row 0 holds 2xy without the factor d.
      const curve25519::Bignum25519 c[3] = {
          curve25519::Expand(std::span<const uint8_t, 32>(e, 32)),
          curve25519::Expand(std::span<const uint8_t, 32>(e + 32, 32)),
          curve25519::Mul(curve25519::Expand(std::span<const uint8_t, 32>(e + 64, 32)), ecd)};
      for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 5; i++) {
          t.w[k][i][j] = c[k].v[i];
        }
      }
    }
    return t;
  }();
  return table;
}

VORLA_IFMA BaseTable loadBaseTable() {
  const BaseLimbs& t = baseLimbs();
  BaseTable r;
  Fe* coords[3] = {&r.ysubx, &r.xaddy, &r.t2d};
  for (int k = 0; k < 3; k++) {
    for (int i = 0; i < 5; i++) {
      coords[k]->v[i] = _mm512_load_si512(t.w[k][i]);
    }
  }
  return r;
}

VORLA_IFMA void selectBase(Niels& r, const BaseTable& t, const Digits& d) {
  // Digit 0 takes entry 8 here and the neutral point below.
  const V index = _mm512_sub_epi64(d.abs, splat(1));
  const __mmask8 zero = _mm512_cmpeq_epi64_mask(d.abs, _mm512_setzero_si512());
  for (int i = 0; i < 5; i++) {
    r.ysubx.v[i] = _mm512_permutexvar_epi64(index, t.ysubx.v[i]);
    r.xaddy.v[i] = _mm512_permutexvar_epi64(index, t.xaddy.v[i]);
    r.t2d.v[i] = _mm512_permutexvar_epi64(index, t.t2d.v[i]);
  }
  maskMov(r.ysubx, zero, constant(1));
  maskMov(r.xaddy, zero, constant(1));
  maskMov(r.t2d, zero, constant(0));
  negateWhere(r, d.negative);
}

VORLA_IFMA void solve(const Equation* eqs, size_t n, Solution* out) {
  using curve25519::Bignum25519;
  // Lanes past n repeat the first equation; their results are dropped.
  const Equation* lane[kLanes];
  for (int l = 0; l < kLanes; l++) {
    lane[l] = &eqs[static_cast<size_t>(l) < n ? l : 0];
  }

  // Decoding of -A (UnpackNegativeVartime): the square root in the lanes.
  Bignum25519 buf[kLanes];
  for (int l = 0; l < kLanes; l++) {
    buf[l] = curve25519::Expand(std::span<const uint8_t, 32>(lane[l]->key, 32));
  }
  const Fe one = constant(1);
  const Fe y = load(buf);
  const Fe y2 = sq(y);
  const Fe u = sub(y2, one);
  const Fe v = add(mul(y2, constant(ecd)), one);
  const Fe v3 = mul(sq(v), v);
  const Fe v7 = mul(sq(v3), v);
  Fe x = mul(mul(powTwo252m3(mul(u, v7)), u), v3);
  const Fe check = mul(sq(x), v);
  Bignum25519 xs[kLanes], roots[kLanes], minus[kLanes], plus[kLanes];
  store(xs, x);
  store(roots, mul(x, constant(sqrtNeg1)));
  store(minus, sub(check, u));
  store(plus, add(check, u));
  bool decoded[kLanes];
  for (int l = 0; l < kLanes; l++) {
    static constexpr uint8_t kZero[32] = {};
    uint8_t c[32];
    curve25519::Contract(c, minus[l]);
    decoded[l] = true;
    if (std::memcmp(c, kZero, 32) != 0) {
      curve25519::Contract(c, plus[l]);
      decoded[l] = std::memcmp(c, kZero, 32) == 0;
      xs[l] = roots[l];
    }
    curve25519::Contract(c, xs[l]);
    if ((c[0] & 1) == (lane[l]->key[31] >> 7)) {
      xs[l] = curve25519::Neg(xs[l]);
    }
  }
  Ext p;
  p.x = load(xs);
  p.y = y;
  p.z = one;
  p.t = mul(p.x, y);

  // pre[j] = (j + 1)(-A).
  PNiels pre[8];
  toPniels(pre[0], p);
  Ext multiple = p;
  P1p1 sum;
  for (int j = 1; j < 8; j++) {
    addPniels(sum, multiple, pre[0]);
    toFull(multiple, sum);
    toPniels(pre[j], multiple);
  }

  int8_t hd[kLanes][64], sd[kLanes][64];
  for (int l = 0; l < kLanes; l++) {
    modm::ContractWindow4(hd[l], lane[l]->h);
    modm::ContractWindow4(sd[l], lane[l]->s);
  }
  const BaseTable base = loadBaseTable();

  // [h](-A) + [S]B, one radix-16 digit of each scalar per four doublings.
  Ext r;
  r.x = constant(0);
  r.y = r.z = one;
  r.t = constant(0);
  PNiels q;
  Niels b;
  for (int i = 63; i >= 0; i--) {
    if (i != 63) {
      for (int k = 0; k < 3; k++) {
        dbl(sum, r);
        toPartial(r, sum);
      }
      dbl(sum, r);
      toFull(r, sum);
    }
    selectPniels(q, pre, digitsAt(hd, i));
    addPniels(sum, r, q);
    toFull(r, sum);
    selectBase(b, base, digitsAt(sd, i));
    addNiels(sum, r, b);
    toPartial(r, sum);
  }

  // Pack, lane by lane after one inversion in the lanes.
  const Fe zi = recip(r.z);
  store(xs, mul(r.x, zi));
  store(buf, mul(r.y, zi));
  for (size_t l = 0; l < n; l++) {
    out[l].decoded = decoded[l];
    uint8_t parity[32];
    curve25519::Contract(parity, xs[l]);
    curve25519::Contract(out[l].r, buf[l]);
    out[l].r[31] ^= static_cast<uint8_t>((parity[0] & 1) << 7);
  }
}

}  // namespace

void SolveIfmaVartime(const Equation* eqs, size_t n, Solution* out) { solve(eqs, n, out); }

}  // namespace vorla::ge25519

#else

#include "platform/errors/errors.h"

namespace vorla::ge25519 {

void SolveIfmaVartime(const Equation*, size_t, Solution*) {
  errors::Abort("ge25519: the IFMA backend exists on x86-64 only");
}

}  // namespace vorla::ge25519

#endif
