// The group of the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 over GF(2^255 - 19):
// point encoding and decoding, a constant-time fixed-base multiplication and a variable-time
// double-scalar multiplication.
//
// Point forms (coordinates are field elements):
//   Ge25519 (extended):          x = X/Z, y = Y/Z, x*y = T/Z; partial form: only X, Y, Z valid
//   ge25519p1p1 (completed):     x = X/Z, y = Y/T; the result of a doubling or an addition
//   ge25519niels (affine):       y - x, y + x, 2*d*x*y
//   ge25519pniels (projective):  Y - X, Y + X, Z, 2*d*T
// Functions named ...Vartime branch on their data and see public data only.
#ifndef VORLA_ED25519_INTERNAL_GE25519_GE25519_H_
#define VORLA_ED25519_INTERNAL_GE25519_GE25519_H_

#include <cstdint>
#include <optional>
#include <span>

#include "ed25519/internal/curve25519/curve25519.h"
#include "ed25519/internal/modm/modm.h"

namespace vorla::ge25519 {

using curve25519::Bignum25519;

struct Ge25519 {
  Bignum25519 x, y, z, t;
};

struct ge25519p1p1 {
  Bignum25519 x, y, z, t;
};

struct ge25519niels {
  Bignum25519 ysubx, xaddy, t2d;
};

struct ge25519pniels {
  Bignum25519 ysubx, xaddy, z, t2d;
};

// d = -121665/121666, 2d, and a square root of -1, fully reduced.
inline constexpr Bignum25519 ecd = {
    {0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
inline constexpr Bignum25519 ec2d = {
    {0x69b9426b2f159, 0x35050762add7a, 0x3cf44c0038052, 0x6738cc7407977, 0x2406d9dc56dff}};
inline constexpr Bignum25519 sqrtNeg1 = {
    {0x61b274a0ea0b0, 0x0d5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};

// NielsBaseMultiples[k][j-1] holds j * 256^k * B (j = 1..8) as three 32-byte little-endian
// canonical values: y - x, y + x, 2*d*x*y; row 0 holds 2*x*y instead, without the factor d.
alignas(64) extern const uint8_t NielsBaseMultiples[32][8][96];

// nielsSlidingMultiples[i] holds (2i + 1) * B with fully reduced limbs.
extern const ge25519niels nielsSlidingMultiples[32];

// Pack writes the 32-byte encoding of p (X, Y, Z are used). Constant time.
void Pack(std::span<uint8_t, 32> out, const Ge25519& p);

// PackVartime is Pack for public points: the same bytes, by a variable-time inversion.
void PackVartime(std::span<uint8_t, 32> out, const Ge25519& p);

// UnpackNegativeVartime decodes 32 bytes into the negation of the point they encode, or
// nothing when no point has that y. A y field from p up to 2^255 - 1 stands for y - p, and
// x = 0 with the sign bit set is taken as x = 0.
std::optional<Ge25519> UnpackNegativeVartime(std::span<const uint8_t, 32> in);

// ScalarmultBaseNiels is [s]B for a reduced scalar s. Constant time: no branch and no memory
// address depends on s.
Ge25519 ScalarmultBaseNiels(const modm::Bignum256& s);

// DoubleScalarmultVartime is [s1]p + [s2]B for reduced scalars, in partial form.
Ge25519 DoubleScalarmultVartime(const Ge25519& p, const modm::Bignum256& s1,
                                const modm::Bignum256& s2);

// Double is 2p, extended to extended.
Ge25519 Double(const Ge25519& p);

// Reset sets every coordinate to zero; it erases a secret point.
void Reset(Ge25519& p);

}  // namespace vorla::ge25519

#endif  // VORLA_ED25519_INTERNAL_GE25519_GE25519_H_
