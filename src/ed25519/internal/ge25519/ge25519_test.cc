/*
 * Checks the point arithmetic against an affine addition law written out here from field
 * operations, against fixed encodings, and against itself by computing one result along two paths.
 * Points are mostly compared as packed 32-byte encodings, because the same point has many
 * projective coordinates but one encoding. Field elements are likewise contracted to bytes before
 * comparison, except where a test is about the limbs themselves. The random tests use fixed seeds,
 * so a failing iteration can be repeated.
 */
#include "ed25519/internal/ge25519/ge25519.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

namespace vorla::ge25519 {
namespace {

namespace fe = curve25519;
using Bytes = std::array<uint8_t, 32>;

Bytes fromHex(const std::string& hex) {
  Bytes b = {};
  for (size_t i = 0; i < 32; i++) {
    b[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return b;
}

const Bytes kBase = fromHex("5866666666666666666666666666666666666666666666666666666666666666");
// The encoding of B with the top bit of the last byte set (0x66 becomes 0xe6): same y, opposite
// sign of x.
const Bytes kNegBase = fromHex("58666666666666666666666666666666666666666666666666666666666666e6");
const Bytes kNeutral = fromHex("0100000000000000000000000000000000000000000000000000000000000000");
// L - 1, little-endian.
const Bytes kOrderMinus1 =
    fromHex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

Bytes pack(const Ge25519& p) {
  Bytes out;
  Pack(out, p);
  return out;
}

Bytes contract(const Bignum25519& a) {
  Bytes out;
  fe::Contract(out, a);
  return out;
}

// Places v in the low eight of 32 little-endian bytes; 12345 = 0x3039 becomes 39 30 00 and so on.
modm::Bignum256 scalar(uint64_t v) {
  Bytes b = {};
  for (int i = 0; i < 8; i++) {
    b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  return modm::Expand(b);
}

modm::Bignum256 randomScalar(std::mt19937_64& rng) {
  uint8_t b[64];
  for (auto& x : b) {
    x = static_cast<uint8_t>(rng());
  }
  return modm::Expand(b);
}

// decode is the point an encoding names (UnpackNegativeVartime gives its negation).
Ge25519 decode(const Bytes& enc) {
  Bytes flipped = enc;
  // Flipping the sign bit names -P, whose negation is P again. For x = 0 the flip changes nothing,
  // as that point is its own negation. enc must encode a point of the curve.
  flipped[31] ^= 0x80;
  const auto p = UnpackNegativeVartime(flipped);
  EXPECT_TRUE(p.has_value());
  return *p;
}

// Affine points with their own addition law, independent of the group code under test.
struct Affine {
  Bignum25519 x, y;
};

const Bignum25519 kOne = {{1, 0, 0, 0, 0}};

// x3 = (x1 y2 + y1 x2) / (1 + d x1 x2 y1 y2) and y3 = (y1 y2 + x1 x2) / (1 - d x1 x2 y1 y2). On
// this curve the denominators are never zero, so the one formula also serves for doubling and for
// the neutral point.
Affine affineAdd(const Affine& p, const Affine& q) {
  const Bignum25519 xx = fe::Mul(p.x, q.x), yy = fe::Mul(p.y, q.y);
  const Bignum25519 dxy = fe::Mul(ecd, fe::Mul(xx, yy));
  const Bignum25519 xy = fe::AddReduce(fe::Mul(p.x, q.y), fe::Mul(p.y, q.x));
  return {fe::Mul(xy, fe::Recip(fe::AddReduce(kOne, dxy))),
          fe::Mul(fe::AddReduce(yy, xx), fe::Recip(fe::SubReduce(kOne, dxy)))};
}

// Divides out Z with a single inversion; T is not read, so a partial form will do.
Affine affine(const Ge25519& p) {
  const Bignum25519 zi = fe::Recip(p.z);
  return {fe::Mul(p.x, zi), fe::Mul(p.y, zi)};
}

TEST(Ge25519Test, CurveConstants) {
  // d * 121666 = -121665, 2d = d + d, sqrt(-1)^2 = p - 1.
  EXPECT_EQ(contract(fe::Mul(ecd, Bignum25519{{121666, 0, 0, 0, 0}})),
            contract(fe::Neg(Bignum25519{{121665, 0, 0, 0, 0}})));
  EXPECT_EQ(contract(ec2d), contract(fe::AddReduce(ecd, ecd)));
  EXPECT_EQ(contract(fe::Square(sqrtNeg1)), contract(fe::Neg(kOne)));
}

TEST(Ge25519Test, TablesFollowTheirRule) {
  const Affine b = affine(decode(kBase));
  Affine rowBase = b;
  for (int k = 0; k < 32; k++) {
    Affine p = rowBase;
    for (int j = 1; j <= 8; j++) {
      SCOPED_TRACE("row " + std::to_string(k) + " entry " + std::to_string(j));
      const uint8_t* e = NielsBaseMultiples[k][j - 1];
      const Bignum25519 xy = fe::Mul(p.x, p.y);
      // Row 0 stores 2xy without the factor d, so it needs its own expected value.
      const Bignum25519 third = k == 0 ? fe::AddReduce(xy, xy) : fe::Mul(xy, ec2d);
      EXPECT_EQ(0, std::memcmp(e, contract(fe::SubReduce(p.y, p.x)).data(), 32));
      EXPECT_EQ(0, std::memcmp(e + 32, contract(fe::AddReduce(p.y, p.x)).data(), 32));
      EXPECT_EQ(0, std::memcmp(e + 64, contract(third).data(), 32));
      p = affineAdd(p, rowBase);
    }
    // Eight doublings multiply the row's base by 2^8 = 256, taking 256^k B to 256^(k+1) B.
    for (int i = 0; i < 8; i++) {
      rowBase = affineAdd(rowBase, rowBase);
    }
  }
  const Affine twoB = affineAdd(b, b);
  Affine p = b;
  for (int i = 0; i < 32; i++) {
    SCOPED_TRACE("sliding entry " + std::to_string(i));
    const ge25519niels& e = nielsSlidingMultiples[i];
    // Contracting and expanding again gives fully reduced limbs, which the limb-by-limb comparison
    // below depends on.
    const Bignum25519 ysubx = fe::Expand(contract(fe::SubReduce(p.y, p.x)));
    const Bignum25519 xaddy = fe::Expand(contract(fe::AddReduce(p.y, p.x)));
    const Bignum25519 t2d = fe::Expand(contract(fe::Mul(fe::Mul(p.x, p.y), ec2d)));
    for (int l = 0; l < 5; l++) {
      EXPECT_EQ(e.ysubx.v[l], ysubx.v[l]);
      EXPECT_EQ(e.xaddy.v[l], xaddy.v[l]);
      EXPECT_EQ(e.t2d.v[l], t2d.v[l]);
    }
    // Steps of 2B visit the odd multiples: entry 0 is B, entry 1 is 3B, entry 31 is 63B.
    p = affineAdd(p, twoB);
  }
}

TEST(Ge25519Test, ScalarmultBaseNielsKnownPoints) {
  EXPECT_EQ(pack(ScalarmultBaseNiels(scalar(0))), kNeutral);
  EXPECT_EQ(pack(ScalarmultBaseNiels(scalar(1))), kBase);
  // L B is the neutral point, so (L - 1) B = -B.
  EXPECT_EQ(pack(ScalarmultBaseNiels(modm::Expand(kOrderMinus1))), kNegBase);
  EXPECT_EQ(pack(ScalarmultBaseNiels(scalar(2))), pack(Double(decode(kBase))));
}

// [s1]P + [s2]B computed two ways: the variable-time double multiplication with its sliding
// tables, and the constant-time fixed-base multiplication of s1 x + s2 where P = [x]B.
TEST(Ge25519Test, MultiplicationsAgree) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 64; i++) {
    const modm::Bignum256 x = randomScalar(rng), s1 = randomScalar(rng), s2 = randomScalar(rng);
    const Ge25519 p = ScalarmultBaseNiels(x);
    // With P = [x]B, [s1]P + [s2]B equals [s1 x + s2]B, so one fixed-base multiplication gives the
    // expected bytes.
    const Bytes want = pack(ScalarmultBaseNiels(modm::Add(modm::Mul(s1, x), s2)));
    ASSERT_EQ(pack(DoubleScalarmultVartime(p, s1, s2)), want) << i;
    Bytes vartime;
    PackVartime(vartime, DoubleScalarmultVartime(p, s1, s2));
    ASSERT_EQ(vartime, want) << i;
    // The same point after a round trip through its encoding.
    ASSERT_EQ(pack(DoubleScalarmultVartime(decode(pack(p)), s1, s2)), want) << i;
  }
}

TEST(Ge25519Test, DoubleScalarmultVartimeTrivialScalars) {
  const Ge25519 p = ScalarmultBaseNiels(scalar(12345));
  EXPECT_EQ(pack(DoubleScalarmultVartime(p, scalar(0), scalar(0))), kNeutral);
  EXPECT_EQ(pack(DoubleScalarmultVartime(p, scalar(1), scalar(0))), pack(p));
  EXPECT_EQ(pack(DoubleScalarmultVartime(p, scalar(0), scalar(1))), kBase);
  const modm::Bignum256 lm1 = modm::Expand(kOrderMinus1);
  // Both scalars act on B here, so the sum is 2L - 2, which is L - 2 modulo L: the result is -2B.
  EXPECT_EQ(pack(DoubleScalarmultVartime(decode(kBase), lm1, lm1)),
            pack(ScalarmultBaseNiels(modm::Add(lm1, lm1))));
}

TEST(Ge25519Test, UnpackNegativeVartime) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 32; i++) {
    const Bytes enc = pack(ScalarmultBaseNiels(randomScalar(rng)));
    const auto neg = UnpackNegativeVartime(enc);
    ASSERT_TRUE(neg.has_value());
    Bytes flipped = enc;
    flipped[31] ^= 0x80;
    // Negation keeps y and changes the sign of x, so only the top bit of the encoding differs.
    EXPECT_EQ(pack(*neg), flipped);
    // T is x * y, as the additions need.
    EXPECT_EQ(contract(neg->t), contract(fe::Mul(neg->x, neg->y)));
  }
  const auto b = UnpackNegativeVartime(kNegBase);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(pack(*b), kBase);

  // Inputs at the edges of decoding. In little-endian p starts with byte ed and ends with 7f, so
  // ee stands for p + 1 and f0 for p + 3. When ok is false, want is not read.
  struct Case {
    const char* name;
    Bytes in;
    bool ok;
    Bytes want;  // the encoding of the decoded (negated) point
  } const cases[] = {
      {"y = 2 has no x",
       fromHex("0200000000000000000000000000000000000000000000000000000000000000"),
       false,
       {}},
      {"neutral", kNeutral, true, kNeutral},
      {"neutral with the sign bit set",
       fromHex("0100000000000000000000000000000000000000000000000000000000000080"), true, kNeutral},
      {"y = p + 1 is the neutral point",
       fromHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), true, kNeutral},
      {"y = p + 3 is y = 3",
       fromHex("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), true,
       pack(*UnpackNegativeVartime(
           fromHex("0300000000000000000000000000000000000000000000000000000000000000")))},
      {"y = p - 1 is (0, -1)",
       fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), true,
       fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = UnpackNegativeVartime(c.in);
    ASSERT_EQ(p.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(pack(*p), c.want);
    }
  }
}

TEST(Ge25519Test, ResetClears) {
  Ge25519 p = ScalarmultBaseNiels(scalar(9));
  Reset(p);
  for (const Bignum25519* f : {&p.x, &p.y, &p.z, &p.t}) {
    for (uint64_t v : f->v) {
      // Looks at the raw limbs, since a contracted value would also be zero for limbs that hold p.
      EXPECT_EQ(v, 0u);
    }
  }
}

}  // namespace
}  // namespace vorla::ge25519
