// Four verification equations side by side in the 64-bit lanes of AVX2 registers, products by
// the 32 x 32 -> 64-bit multiplication (vpmuludq).
//
// A field element is ten limbs in radix 2^25.5, limb i at bit ceil(25.5 i) (26 bits for even
// i, 25 for odd), one register per limb, one signature per lane. The multiplier reads the low
// 32 bits of its operands, and a product takes one operand doubled (two odd limbs, whose
// weights overshoot the even limb they land on by one bit) and the other times 19 (the wrap,
// 2^255 = 19). Two forms of operand keep that within bounds:
//   carried  the result of carry: even limbs at most 2^26, odd limbs below 2^25 + 2^17;
//   lazy     a sum of two carried elements, or a carried element plus 2p minus another:
//            even limbs below 3 * 2^26, odd limbs below 3 * 2^25 + 2^17.
// A lazy limb times 19 is below 57 * 2^26 < 2^32, a doubled one below 3 * 2^26 + 2^18, so each
// product is below 172 * 2^52 and a column of ten sums below 2^63, which carry takes. Products
// are carried, and so are the sums and differences that are kept; those that only feed a
// product are left lazy, which saves most carries of the point formulas.
#include "ed25519/internal/ge25519/lanes.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "ed25519/internal/curve25519/curve25519.h"
#include "ed25519/internal/ge25519/ge25519.h"
#include "platform/errors/errors.h"

#define VORLA_AVX2 __attribute__((target("avx2")))

// The limb loops below are unrolled so that the limbs stay in registers; GCC does not do it of
// itself for loops of ten.

namespace vorla::ge25519 {
namespace {

constexpr int kLanes = 4;
// Two groups of four signatures share one inversion at the end.
constexpr size_t kGroups = 2;
using V = __m256i;
// Mask is all ones in the chosen lanes.
using Mask = __m256i;

struct Fe {
  V v[10];
};

constexpr int width(int i) { return i % 2 == 0 ? 26 : 25; }
constexpr uint64_t kMask26 = (uint64_t{1} << 26) - 1;
constexpr uint64_t kMask25 = (uint64_t{1} << 25) - 1;

VORLA_AVX2 inline V splat(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }

// times19 is 19 c, as 16 c + 2 c + c.
VORLA_AVX2 inline V times19(V c) {
  return _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(c, 4), _mm256_slli_epi64(c, 1)), c);
}

// carry brings limbs below 2^63 to carried form. Two chains, from limb 0 and from limb 5, run
// side by side and then pass on into each other's start, which halves the chain a product
// waits on.
VORLA_AVX2 inline void carryAt(Fe& r, int i) {
  const V c = _mm256_srli_epi64(r.v[i], width(i));
  r.v[i] = _mm256_and_si256(r.v[i], splat(width(i) == 26 ? kMask26 : kMask25));
  r.v[(i + 1) % 10] = _mm256_add_epi64(r.v[(i + 1) % 10], i == 9 ? times19(c) : c);
}

VORLA_AVX2 inline void carry(Fe& r) {
#pragma GCC unroll 5
  for (int i = 0; i < 5; i++) {
    carryAt(r, i);
    carryAt(r, i + 5);
  }
  carryAt(r, 0);
  carryAt(r, 5);
}

// split writes the ten limbs of a value given in five 51-bit limbs (each below 2^52): a 51-bit
// limb k is limbs 2k and 2k + 1, the latter then left above its width for carry to settle.
inline void split(const curve25519::Bignum25519& a, uint64_t out[10]) {
#pragma GCC unroll 10
  for (int k = 0; k < 5; k++) {
    out[2 * k] = a.v[k] & kMask26;
    out[2 * k + 1] = a.v[k] >> 26;
  }
}

VORLA_AVX2 inline Fe constant(const curve25519::Bignum25519& a) {
  uint64_t l[10];
  split(a, l);
  Fe r;
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    r.v[i] = splat(l[i]);
  }
  carry(r);
  return r;
}

VORLA_AVX2 inline Fe constant(uint64_t small) {
  Fe r;
  r.v[0] = splat(small);
#pragma GCC unroll 10
  for (int i = 1; i < 10; i++) {
    r.v[i] = _mm256_setzero_si256();
  }
  return r;
}

VORLA_AVX2 inline Fe addLazy(const Fe& a, const Fe& b) {
  Fe r;
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    r.v[i] = _mm256_add_epi64(a.v[i], b.v[i]);
  }
  return r;
}

VORLA_AVX2 inline Fe add(const Fe& a, const Fe& b) {
  Fe r = addLazy(a, b);
  carry(r);
  return r;
}

// multipleOfP is limb i of k p for k = 2 or 4.
constexpr uint64_t multipleOfP(int k, int i) {
  return static_cast<uint64_t>(k) * (i == 0 ? kMask26 - 18 : width(i) == 26 ? kMask26 : kMask25);
}

// subLazy is a + 2p - b, uncarried: a and b carried.
VORLA_AVX2 inline Fe subLazy(const Fe& a, const Fe& b) {
  Fe r;
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    r.v[i] = _mm256_sub_epi64(_mm256_add_epi64(a.v[i], splat(multipleOfP(2, i))), b.v[i]);
  }
  return r;
}

// sub is a + 4p - b, carried: a and b carried or lazy, so that no limb goes below zero.
VORLA_AVX2 inline Fe sub(const Fe& a, const Fe& b) {
  Fe r;
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    r.v[i] = _mm256_sub_epi64(_mm256_add_epi64(a.v[i], splat(multipleOfP(4, i))), b.v[i]);
  }
  carry(r);
  return r;
}

// The products are summed column by column, each column in one register, so that the
// operands are read from memory as the multiplications need them rather than ten partial sums
// and forty operands competing for sixteen registers.
VORLA_AVX2 Fe mul(const Fe& a, const Fe& b) {
  V a2[10], b19[10];
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    a2[i] = _mm256_add_epi64(a.v[i], a.v[i]);
    b19[i] = times19(b.v[i]);
  }
  Fe r;
#pragma GCC unroll 10
  for (int k = 0; k < 10; k++) {
    V s = _mm256_setzero_si256();
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) {
      const int j = (k + 10 - i) % 10;
      const V x = (i % 2 == 1 && j % 2 == 1) ? a2[i] : a.v[i];
      const V y = i + j >= 10 ? b19[j] : b.v[j];
      s = _mm256_add_epi64(s, _mm256_mul_epu32(x, y));
    }
    r.v[k] = s;
  }
  carry(r);
  return r;
}

// sq forms each cross product once, doubled: 55 products where mul forms 100.
VORLA_AVX2 Fe sq(const Fe& a) {
  V a2[10], a4[10], a19[10];
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    a2[i] = _mm256_add_epi64(a.v[i], a.v[i]);
    a4[i] = _mm256_add_epi64(a2[i], a2[i]);
    a19[i] = times19(a.v[i]);
  }
  Fe r;
#pragma GCC unroll 10
  for (int k = 0; k < 10; k++) {
    V s = _mm256_setzero_si256();
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) {
      const int j = (k + 10 - i) % 10;
      if (j < i) {
        continue;
      }
      // Twice for a cross product, twice again for two odd limbs.
      const int times = (i < j ? 2 : 1) * (i % 2 == 1 && j % 2 == 1 ? 2 : 1);
      const V x = times == 1 ? a.v[i] : times == 2 ? a2[i] : a4[i];
      const V y = i + j >= 10 ? a19[j] : a.v[j];
      s = _mm256_add_epi64(s, _mm256_mul_epu32(x, y));
    }
    r.v[k] = s;
  }
  carry(r);
  return r;
}

VORLA_AVX2 Fe load(const curve25519::Bignum25519 x[kLanes]) {
  uint64_t l[kLanes][10];
#pragma GCC unroll 10
  for (int j = 0; j < kLanes; j++) {
    split(x[j], l[j]);
  }
  Fe r;
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    r.v[i] = _mm256_set_epi64x(static_cast<long long>(l[3][i]), static_cast<long long>(l[2][i]),
                               static_cast<long long>(l[1][i]), static_cast<long long>(l[0][i]));
  }
  carry(r);
  return r;
}

VORLA_AVX2 void store(curve25519::Bignum25519 x[kLanes], const Fe& a) {
  alignas(32) uint64_t w[10][kLanes];
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    _mm256_store_si256(reinterpret_cast<V*>(w[i]), a.v[i]);
  }
#pragma GCC unroll 10
  for (int j = 0; j < kLanes; j++) {
#pragma GCC unroll 10
    for (int k = 0; k < 5; k++) {
      x[j].v[k] = w[2 * k][j] + (w[2 * k + 1][j] << 26);
    }
  }
}

VORLA_AVX2 inline V blend(V a, V b, Mask m) { return _mm256_blendv_epi8(a, b, m); }

VORLA_AVX2 inline void maskMov(Fe& r, Mask m, const Fe& a) {
#pragma GCC unroll 10
  for (int i = 0; i < 10; i++) {
    r.v[i] = _mm256_blendv_epi8(r.v[i], a.v[i], m);
  }
}

VORLA_AVX2 inline Mask lanesEqual(V v, uint64_t j) { return _mm256_cmpeq_epi64(v, splat(j)); }

struct Niels;
struct Digits;
VORLA_AVX2 Digits makeDigits(const uint64_t abs[kLanes], unsigned negative);

// The digits of S are radix 256: half the additions of B that radix-16 digits take, for a
// table that each lane reads at its own entry (a gather) rather than one every lane scans.
constexpr int kBaseDigitBits = 8;
constexpr int kBaseEntries = 128;

// BaseWords is j B for j = 1..128 in affine precomputed form (y - x, y + x, 2dxy), fully
// reduced, word k of a coordinate holding limbs 2k and 2k + 1 (in its high half).
struct BaseWords {
  uint64_t entry[kBaseEntries][3][5];
};

// BaseTable is the one copy of BaseWords that every lane reads.
struct BaseTable {
  const BaseWords* words;
};

VORLA_AVX2 BaseTable loadBaseTable();
VORLA_AVX2 void selectBase(Niels& r, const BaseTable& t, const Digits& d);

#define VORLA_LANES VORLA_AVX2
#include "ed25519/internal/ge25519/ge25519_lanes.inc"

VORLA_AVX2 Digits makeDigits(const uint64_t abs[kLanes], unsigned negative) {
  const auto lane = [&](int l) { return (negative >> l & 1) != 0 ? -1LL : 0LL; };
  return {_mm256_loadu_si256(reinterpret_cast<const V*>(abs)),
          _mm256_set_epi64x(lane(3), lane(2), lane(1), lane(0))};
}

// makeBaseWords forms j B by successive additions of B in the lanes (every lane alike), then
// brings the 128 points to affine with one inversion (and three products each).
VORLA_AVX2 void makeBaseWords(BaseWords& w) {
  using curve25519::Bignum25519;
  const BaseMultiples& m = baseMultiples();
  Niels b;
  b.ysubx = constant(m.entry[0][0]);
  b.xaddy = constant(m.entry[0][1]);
  b.t2d = constant(m.entry[0][2]);
  Ext p;
  p.x = p.t = constant(0);
  p.y = p.z = constant(1);
  Bignum25519 x[kBaseEntries], y[kBaseEntries], z[kBaseEntries], prefix[kBaseEntries];
  for (int j = 0; j < kBaseEntries; j++) {
    P1p1 sum;
    addNiels(sum, p, b);
    toFull(p, sum);
    Bignum25519 lanes[kLanes];
    store(lanes, p.x);
    x[j] = lanes[0];
    store(lanes, p.y);
    y[j] = lanes[0];
    store(lanes, p.z);
    z[j] = lanes[0];
    prefix[j] = j == 0 ? z[0] : curve25519::Mul(prefix[j - 1], z[j]);
  }
  // inverse is 1 / (z[0] ... z[j]) on entry to step j.
  Bignum25519 inverse = curve25519::RecipVartime(prefix[kBaseEntries - 1]);
  for (int j = kBaseEntries - 1; j >= 0; j--) {
    const Bignum25519 zi = j == 0 ? inverse : curve25519::Mul(inverse, prefix[j - 1]);
    inverse = curve25519::Mul(inverse, z[j]);
    const Bignum25519 ax = curve25519::Mul(x[j], zi);
    const Bignum25519 ay = curve25519::Mul(y[j], zi);
    const Bignum25519 coords[3] = {curve25519::SubReduce(ay, ax), curve25519::AddReduce(ay, ax),
                                   curve25519::Mul(curve25519::Mul(ax, ay), ec2d)};
    for (int c = 0; c < 3; c++) {
      uint8_t bytes[32];
      curve25519::Contract(bytes, coords[c]);
      uint64_t limbs[10];
      split(curve25519::Expand(bytes), limbs);
      for (int k = 0; k < 5; k++) {
        w.entry[j][c][k] = limbs[2 * k] | limbs[2 * k + 1] << 32;
      }
    }
  }
}

VORLA_AVX2 const BaseWords& baseWords() {
  static const BaseWords words = [] {
    BaseWords w;
    makeBaseWords(w);
    return w;
  }();
  return words;
}

VORLA_AVX2 BaseTable loadBaseTable() { return {&baseWords()}; }

VORLA_AVX2 void selectBase(Niels& r, const BaseTable& t, const Digits& d) {
  // A lane whose digit is 0 reads nothing and keeps the neutral point.
  const Mask nonzero = _mm256_xor_si256(lanesEqual(d.abs, 0), _mm256_cmpeq_epi64(d.abs, d.abs));
  const V index = _mm256_mul_epu32(_mm256_sub_epi64(d.abs, splat(1)), splat(15));
#pragma GCC unroll 5
  for (int k = 0; k < 5; k++) {
    V w[3];
    for (int c = 0; c < 3; c++) {
      const V neutral = splat(c < 2 && k == 0 ? 1 : 0);
      w[c] = _mm256_mask_i64gather_epi64(
          neutral, reinterpret_cast<const long long*>(&t.words->entry[0][c][k]), index, nonzero, 8);
    }
    for (int half = 0; half < 2; half++) {
      V limb[3];
      for (int c = 0; c < 3; c++) {
        limb[c] =
            half == 0 ? _mm256_and_si256(w[c], splat(0xffffffff)) : _mm256_srli_epi64(w[c], 32);
      }
      // The negation: y - x and y + x change places, and 2dxy changes sign below.
      r.ysubx.v[2 * k + half] = blend(limb[0], limb[1], d.negative);
      r.xaddy.v[2 * k + half] = blend(limb[1], limb[0], d.negative);
      r.t2d.v[2 * k + half] = limb[2];
    }
  }
  maskMov(r.t2d, d.negative, sub(constant(0), r.t2d));
}

}  // namespace

void SolveAvx2Vartime(const Equation* eqs, size_t n, Solution* out) { solve(eqs, n, out); }

}  // namespace vorla::ge25519

#else

#include "platform/errors/errors.h"

namespace vorla::ge25519 {

void SolveAvx2Vartime(const Equation*, size_t, Solution*) {
  errors::Abort("ge25519: the AVX2 backend exists on x86-64 only");
}

}  // namespace vorla::ge25519

#endif
