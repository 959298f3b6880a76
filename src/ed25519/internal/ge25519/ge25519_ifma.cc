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

#include <algorithm>
#include <cstring>

#include "ed25519/internal/curve25519/curve25519.h"
#include "ed25519/internal/ge25519/ge25519.h"
#include "platform/errors/errors.h"

// GCC 12's AVX-512 shift intrinsics start from a register they leave undefined on purpose.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define VORLA_IFMA __attribute__((target("avx512f,avx512ifma")))

namespace vorla::ge25519 {
namespace {

constexpr int kLanes = 8;
constexpr size_t kGroups = 1;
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

// Sums and differences that only feed a product are carried too: the multiplier has no room
// for a limb above 52 bits.
VORLA_IFMA inline Fe addLazy(const Fe& a, const Fe& b) { return add(a, b); }
VORLA_IFMA inline Fe subLazy(const Fe& a, const Fe& b) { return sub(a, b); }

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

using Mask = __mmask8;

VORLA_IFMA inline V blend(V a, V b, Mask m) { return _mm512_mask_mov_epi64(a, m, b); }

VORLA_IFMA inline void maskMov(Fe& r, Mask m, const Fe& a) {
  for (int k = 0; k < 5; k++) {
    r.v[k] = _mm512_mask_mov_epi64(r.v[k], m, a.v[k]);
  }
}

constexpr int kBaseDigitBits = 4;

// BaseTable holds j B for j = 1..8, lane j - 1 of each register holding entry j, so that one
// permutation per limb picks every lane's entry.
struct BaseTable {
  Fe ysubx, xaddy, t2d;
};

struct Niels;
struct Digits;
VORLA_IFMA Digits makeDigits(const uint64_t abs[kLanes], unsigned negative);
VORLA_IFMA BaseTable loadBaseTable();
VORLA_IFMA void selectBase(Niels& r, const BaseTable& t, const Digits& d);

VORLA_IFMA inline __mmask8 lanesEqual(V v, uint64_t j) {
  return _mm512_cmpeq_epi64_mask(v, splat(j));
}

#define VORLA_LANES VORLA_IFMA
#include "ed25519/internal/ge25519/ge25519_lanes.inc"

VORLA_IFMA Digits makeDigits(const uint64_t abs[kLanes], unsigned negative) {
  return {_mm512_loadu_si512(abs), static_cast<Mask>(negative)};
}

VORLA_IFMA BaseTable loadBaseTable() {
  const auto& t = baseMultiples();
  BaseTable r;
  Fe* coords[3] = {&r.ysubx, &r.xaddy, &r.t2d};
  for (int k = 0; k < 3; k++) {
    curve25519::Bignum25519 entries[kLanes];
    for (int j = 0; j < kLanes; j++) {
      entries[j] = t.entry[j][k];
    }
    *coords[k] = load(entries);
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
