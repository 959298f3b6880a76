// Arithmetic in GF(p), p = 2^255 - 19, for the Ed25519 group operations.
//
// Bignum25519 holds five unsigned 64-bit limbs, value = sum limb[i] * 2^(51 i), taken mod p.
// Limbs are not kept below 2^51: the carrying operations (AddReduce, SubReduce, Neg, Mul,
// Square) return limbs below 2^52, and the uncarried Add and Sub results may feed straight
// into Mul or Square, which accept limbs up to 2^54. Only Contract gives the canonical residue.
//
// Every operation here but RecipVartime is constant time: no branch and no memory address
// depends on a limb.
#ifndef VORLA_ED25519_INTERNAL_CURVE25519_CURVE25519_H_
#define VORLA_ED25519_INTERNAL_CURVE25519_CURVE25519_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace vorla::curve25519 {

struct Bignum25519 {
  uint64_t v[5];
};

// Uint128 carries the 128-bit products and column sums.
__extension__ typedef unsigned __int128 Uint128;

inline constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// 2p and 4p written limb by limb; adding one of them before subtracting keeps every limb
// positive. Use 2p when the subtrahend is carried (limbs below 2^52), 4p when it may be an
// uncarried sum (limbs below 2^53).
inline constexpr uint64_t kTwoP0 = (uint64_t{1} << 52) - 38;
inline constexpr uint64_t kTwoP1234 = (uint64_t{1} << 52) - 2;
inline constexpr uint64_t kFourP0 = (uint64_t{1} << 53) - 76;
inline constexpr uint64_t kFourP1234 = (uint64_t{1} << 53) - 4;

// Add is a + b without carrying.
inline Bignum25519 Add(const Bignum25519& a, const Bignum25519& b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

// Sub is a + 2p - b without carrying; b must be carried.
inline Bignum25519 Sub(const Bignum25519& a, const Bignum25519& b) {
  return {{a.v[0] + kTwoP0 - b.v[0], a.v[1] + kTwoP1234 - b.v[1], a.v[2] + kTwoP1234 - b.v[2],
           a.v[3] + kTwoP1234 - b.v[3], a.v[4] + kTwoP1234 - b.v[4]}};
}

// SubWide is a + 4p - b without carrying; b may be an uncarried sum.
inline Bignum25519 SubWide(const Bignum25519& a, const Bignum25519& b) {
  return {{a.v[0] + kFourP0 - b.v[0], a.v[1] + kFourP1234 - b.v[1], a.v[2] + kFourP1234 - b.v[2],
           a.v[3] + kFourP1234 - b.v[3], a.v[4] + kFourP1234 - b.v[4]}};
}

// carry runs one carry pass, folding the carry out of the top limb back in times 19.
inline Bignum25519 carry(Bignum25519 r) {
  uint64_t c;
  c = r.v[0] >> 51;
  r.v[0] &= kMask51;
  r.v[1] += c;
  c = r.v[1] >> 51;
  r.v[1] &= kMask51;
  r.v[2] += c;
  c = r.v[2] >> 51;
  r.v[2] &= kMask51;
  r.v[3] += c;
  c = r.v[3] >> 51;
  r.v[3] &= kMask51;
  r.v[4] += c;
  c = r.v[4] >> 51;
  r.v[4] &= kMask51;
  r.v[0] += c * 19;
  return r;
}

// AddReduce is a + b, carried.
inline Bignum25519 AddReduce(const Bignum25519& a, const Bignum25519& b) {
  return carry(Add(a, b));
}

// SubReduce is a + 4p - b, carried.
inline Bignum25519 SubReduce(const Bignum25519& a, const Bignum25519& b) {
  return carry(SubWide(a, b));
}

// Neg is 2p - a, carried; a must be carried.
inline Bignum25519 Neg(const Bignum25519& a) { return carry(Sub(Bignum25519{}, a)); }

// reduceWide carries five 128-bit column sums into limbs below 2^52.
inline Bignum25519 reduceWide(Uint128 t0, Uint128 t1, Uint128 t2, Uint128 t3, Uint128 t4) {
  Bignum25519 r;
  uint64_t c;
  r.v[0] = static_cast<uint64_t>(t0) & kMask51;
  c = static_cast<uint64_t>(t0 >> 51);
  t1 += c;
  r.v[1] = static_cast<uint64_t>(t1) & kMask51;
  c = static_cast<uint64_t>(t1 >> 51);
  t2 += c;
  r.v[2] = static_cast<uint64_t>(t2) & kMask51;
  c = static_cast<uint64_t>(t2 >> 51);
  t3 += c;
  r.v[3] = static_cast<uint64_t>(t3) & kMask51;
  c = static_cast<uint64_t>(t3 >> 51);
  t4 += c;
  r.v[4] = static_cast<uint64_t>(t4) & kMask51;
  c = static_cast<uint64_t>(t4 >> 51);
  // With inputs below 2^54 the carry out of the top column stays below 2^60, so c * 19 fits.
  r.v[0] += c * 19;
  c = r.v[0] >> 51;
  r.v[0] &= kMask51;
  r.v[1] += c;
  return r;
}

inline Uint128 mul64(uint64_t a, uint64_t b) { return static_cast<Uint128>(a) * b; }

// Mul is a * b, carried. Inputs may have limbs up to 2^54.
inline Bignum25519 Mul(const Bignum25519& a, const Bignum25519& b) {
  const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
  // Products whose limb indices sum to five or more wrap around times 2^255 = 19.
  const uint64_t b1x = b1 * 19, b2x = b2 * 19, b3x = b3 * 19, b4x = b4 * 19;
  Uint128 t0 = mul64(a0, b0) + mul64(a1, b4x) + mul64(a2, b3x) + mul64(a3, b2x) + mul64(a4, b1x);
  Uint128 t1 = mul64(a0, b1) + mul64(a1, b0) + mul64(a2, b4x) + mul64(a3, b3x) + mul64(a4, b2x);
  Uint128 t2 = mul64(a0, b2) + mul64(a1, b1) + mul64(a2, b0) + mul64(a3, b4x) + mul64(a4, b3x);
  Uint128 t3 = mul64(a0, b3) + mul64(a1, b2) + mul64(a2, b1) + mul64(a3, b0) + mul64(a4, b4x);
  Uint128 t4 = mul64(a0, b4) + mul64(a1, b3) + mul64(a2, b2) + mul64(a3, b1) + mul64(a4, b0);
  return reduceWide(t0, t1, t2, t3, t4);
}

// Square is a * a, carried. The input may have limbs up to 2^54.
inline Bignum25519 Square(const Bignum25519& a) {
  const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const uint64_t d0 = a0 * 2, d1 = a1 * 2, d2 = a2 * 2;
  const uint64_t a3x = a3 * 19, a4x = a4 * 19, d4x = a4 * 38;
  Uint128 t0 = mul64(a0, a0) + mul64(d1, a4x) + mul64(d2, a3x);
  Uint128 t1 = mul64(d0, a1) + mul64(d2, a4x) + mul64(a3, a3x);
  Uint128 t2 = mul64(d0, a2) + mul64(a1, a1) + mul64(a3, d4x);
  Uint128 t3 = mul64(d0, a3) + mul64(d1, a2) + mul64(a4, a4x);
  Uint128 t4 = mul64(d0, a4) + mul64(d1, a3) + mul64(a2, a2);
  return reduceWide(t0, t1, t2, t3, t4);
}

// SquareTimes is a^(2^n), n >= 1 successive squarings.
inline Bignum25519 SquareTimes(Bignum25519 a, int n) {
  do {
    a = Square(a);
  } while (--n > 0);
  return a;
}

// load64 reads a little-endian word.
inline uint64_t load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    w = __builtin_bswap64(w);
  }
  return w;
}

// Expand reads bits 0-254 of 32 little-endian bytes; bit 255 is ignored. Values from p up to
// 2^255 - 1 are taken as they stand and act as their residue.
inline Bignum25519 Expand(std::span<const uint8_t, 32> in) {
  const uint64_t x0 = load64(in.data()), x1 = load64(in.data() + 8);
  const uint64_t x2 = load64(in.data() + 16), x3 = load64(in.data() + 24);
  return {{x0 & kMask51, ((x0 >> 51) | (x1 << 13)) & kMask51, ((x1 >> 38) | (x2 << 26)) & kMask51,
           ((x2 >> 25) | (x3 << 39)) & kMask51, (x3 >> 12) & kMask51}};
}

// Contract writes the canonical residue in [0, p) as 32 little-endian bytes (bit 255 zero).
void Contract(std::span<uint8_t, 32> out, const Bignum25519& a);

// Recip is a^(p-2), the inverse of a (and 0 for 0).
Bignum25519 Recip(const Bignum25519& a);

// RecipVartime is the inverse of a (and 0 for 0), as Recip, by a variable-time binary GCD that
// is several times faster. Public data only.
Bignum25519 RecipVartime(const Bignum25519& a);

// PowTwo252m3 is a^(2^252 - 3) = a^((p-5)/8), the core of the square root.
Bignum25519 PowTwo252m3(const Bignum25519& a);

// Reset sets every limb to zero; it erases a secret value.
void Reset(Bignum25519& a);

}  // namespace vorla::curve25519

#endif  // VORLA_ED25519_INTERNAL_CURVE25519_CURVE25519_H_
