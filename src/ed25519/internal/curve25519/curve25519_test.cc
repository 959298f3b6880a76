/*
 * Checks the GF(p) arithmetic against GMP integers and hand-computed edge values. Operands go in
 * as raw limbs, Contract turns the result into 32 canonical bytes, and Ref computes the same value
 * from the same limbs, so two limb forms of one residue compare equal. Contract itself therefore
 * has its own table of boundary cases. The generators have fixed seeds, which makes a failing draw
 * repeatable.
 */
#include "ed25519/internal/curve25519/curve25519.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

namespace vorla::curve25519 {
namespace {

using Bytes = std::array<uint8_t, 32>;

Bytes contract(const Bignum25519& a) {
  Bytes out;
  Contract(out, a);
  return out;
}

Bytes small(uint64_t v) {
  Bytes b = {};
  for (int i = 0; i < 8; i++) {
    b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  return b;
}

// The reference: GMP integers, reduced modulo p.
class Ref {
 public:
  Ref() {
    mpz_inits(p_, a_, b_, nullptr);
    mpz_ui_pow_ui(p_, 2, 255);
    mpz_sub_ui(p_, p_, 19);
  }
  ~Ref() { mpz_clears(p_, a_, b_, nullptr); }

  // value reads a field element's limbs as they stand, unreduced.
  void value(mpz_t out, const Bignum25519& x) {
    mpz_set_ui(out, 0);
    // Horner's rule from the top limb down. The limbs are added, not joined bitwise, so one above
    // 2^51 carries into the next as the representation demands.
    for (int i = 4; i >= 0; i--) {
      mpz_mul_2exp(out, out, 51);
      mpz_add_ui(out, out, x.v[i]);
    }
  }
  Bytes bytes(mpz_t x) {
    // mpz_mod gives a result in [0, p) even for a negative x, which add relies on when sign is -1.
    // It overwrites x.
    mpz_mod(x, x, p_);
    // mpz_export writes just the significant bytes, and none for zero, so the rest must already be
    // zero.
    Bytes out = {};
    size_t n = 0;
    mpz_export(out.data(), &n, -1, 1, -1, 0, x);
    return out;
  }
  Bytes mul(const Bignum25519& x, const Bignum25519& y) {
    value(a_, x);
    value(b_, y);
    mpz_mul(a_, a_, b_);
    return bytes(a_);
  }
  Bytes add(const Bignum25519& x, const Bignum25519& y, int sign) {
    value(a_, x);
    value(b_, y);
    sign > 0 ? mpz_add(a_, a_, b_) : mpz_sub(a_, a_, b_);
    return bytes(a_);
  }
  Bytes pow(const Bignum25519& x, const char* exponentHex) {
    value(a_, x);
    mpz_set_str(b_, exponentHex, 16);
    mpz_powm(a_, a_, b_, p_);
    return bytes(a_);
  }
  Bytes of(const Bignum25519& x) {
    value(a_, x);
    return bytes(a_);
  }

 private:
  mpz_t p_, a_, b_;
};

// randomElement draws limbs below 2^bits, the bound an operation accepts.
Bignum25519 randomElement(std::mt19937_64& rng, int bits) {
  Bignum25519 r;
  for (auto& v : r.v) {
    // Keeps the top bits of the draw. bits must be 1 to 64, since a shift by 64 is undefined.
    v = rng() >> (64 - bits);
  }
  return r;
}

Bytes pMinus(uint8_t k) {
  Bytes b;
  b.fill(0xff);
  // p is ed ff .. ff 7f in little-endian bytes. Only the low byte changes, so k must not exceed
  // 0xed; k = 1 gives ec.
  b[0] = static_cast<uint8_t>(0xed - k);
  b[31] = 0x7f;
  return b;
}

TEST(Curve25519Test, ContractGivesCanonicalResidue) {
  // p has limb 0 equal to 2^51 - 19 = m - 18 and m in the other four, so m - 13 there means p + 5.
  // 2^255 is 2^51 in limb 4, and it reduces to 19.
  const uint64_t m = kMask51, w = (uint64_t{1} << 54) - 1;
  struct Case {
    const char* name;
    Bignum25519 in;
    Bytes want;
  } const cases[] = {
      {"zero", {{0, 0, 0, 0, 0}}, small(0)},
      {"p", {{m - 18, m, m, m, m}}, small(0)},
      {"p + 5", {{m - 13, m, m, m, m}}, small(5)},
      {"p - 1", {{m - 19, m, m, m, m}}, pMinus(1)},
      {"2^255 - 1", {{m, m, m, m, m}}, small(18)},
      {"2^255", {{0, 0, 0, 0, uint64_t{1} << 51}}, small(19)},
      {"2p as limbs", {{kTwoP0, kTwoP1234, kTwoP1234, kTwoP1234, kTwoP1234}}, small(0)},
      {"4p as limbs", {{kFourP0, kFourP1234, kFourP1234, kFourP1234, kFourP1234}}, small(0)},
      {"4p - 1 as limbs",
       {{kFourP0 - 1, kFourP1234, kFourP1234, kFourP1234, kFourP1234}},
       pMinus(1)},
      {"limbs of 2^54 - 1", {{w, w, w, w, w}}, {}},  // checked against the reference below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // w marks the one case whose want is left empty; its expected value comes from GMP.
    if (c.in.v[0] == w) {
      EXPECT_EQ(contract(c.in), Ref().of(c.in));
      continue;
    }
    EXPECT_EQ(contract(c.in), c.want);
  }
}

TEST(Curve25519Test, ExpandIgnoresBit255AndKeepsValuesAboveP) {
  Bytes ff;
  ff.fill(0xff);
  EXPECT_EQ(contract(Expand(ff)), small(18));
  Bytes pPlus1;
  pPlus1.fill(0xff);
  pPlus1[0] = 0xee;
  pPlus1[31] = 0x7f;
  EXPECT_EQ(contract(Expand(pPlus1)), small(1));
  Bytes signed3 = small(3);
  signed3[31] = 0x80;
  EXPECT_EQ(contract(Expand(signed3)), small(3));
}

TEST(Curve25519Test, ExpandContractRoundTrip) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 200; i++) {
    Bytes b;
    for (auto& x : b) {
      x = static_cast<uint8_t>(rng());
    }
    // Contract writes bit 255 as zero and returns values below p, so a larger input could not come
    // back unchanged.
    b[31] &= 0x7f;
    if (b[31] == 0x7f) {
      b[31] = 0x3f;  // stay below p
    }
    EXPECT_EQ(contract(Expand(b)), b);
  }
}

// Every operation is checked against GMP on the largest limbs it accepts.
TEST(Curve25519Test, OperationsMatchReference) {
  Ref ref;
  std::mt19937_64 rng(2);
  for (int i = 0; i < 2000; i++) {
    const Bignum25519 wide1 = randomElement(rng, 54), wide2 = randomElement(rng, 54);
    const Bignum25519 c1 = randomElement(rng, 52), c2 = randomElement(rng, 52);
    const Bignum25519 u1 = randomElement(rng, 53);
    ASSERT_EQ(contract(Mul(wide1, wide2)), ref.mul(wide1, wide2));
    ASSERT_EQ(contract(Square(wide1)), ref.mul(wide1, wide1));
    ASSERT_EQ(contract(Add(c1, c2)), ref.add(c1, c2, 1));
    ASSERT_EQ(contract(AddReduce(wide1, wide2)), ref.add(wide1, wide2, 1));
    ASSERT_EQ(contract(Sub(c1, c2)), ref.add(c1, c2, -1));
    ASSERT_EQ(contract(SubWide(c1, u1)), ref.add(c1, u1, -1));
    // The difference is 4p in limbs, not zero limbs, so this shows that the offset vanishes mod p.
    ASSERT_EQ(contract(SubReduce(u1, u1)), small(0));
    ASSERT_EQ(contract(SubReduce(c2, u1)), ref.add(c2, u1, -1));
    ASSERT_EQ(contract(Neg(c1)), ref.add(Bignum25519{}, c1, -1));
    // Carried results stay below 2^52, so they can be subtracted with the 2p offset.
    for (const Bignum25519& r :
         {Mul(wide1, wide2), Square(wide1), AddReduce(wide1, wide2), SubReduce(c2, u1), Neg(c1)}) {
      for (uint64_t v : r.v) {
        ASSERT_LT(v, uint64_t{1} << 52);
      }
    }
  }
}

TEST(Curve25519Test, ExponentiationsMatchReference) {
  Ref ref;
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20; i++) {
    const Bignum25519 a = randomElement(rng, 51);
    // p - 2 and (p - 5) / 8.
    EXPECT_EQ(contract(Recip(a)),
              ref.pow(a, "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeb"));
    EXPECT_EQ(contract(PowTwo252m3(a)),
              ref.pow(a, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffd"));
    EXPECT_EQ(contract(SquareTimes(a, 7)), ref.pow(a, "80"));
    EXPECT_EQ(contract(Mul(a, Recip(a))), small(1)) << i;
    EXPECT_EQ(contract(RecipVartime(a)), contract(Recip(a))) << i;
  }
  // The variable-time inversion on many inputs, small and large, and on uncarried limbs.
  for (int i = 0; i < 2000; i++) {
    // Limb widths cycle from 1 to 54 bits. Recip, compared with GMP above, now serves as the
    // reference.
    const Bignum25519 a = randomElement(rng, 1 + i % 54);
    ASSERT_EQ(contract(RecipVartime(a)), contract(Recip(a))) << i;
  }
  const uint64_t m = kMask51;
  // In order: 0, 1, p - 1, p, 2 and 2^204. p has nonzero limbs but is 0 in the field, so its
  // inverse must be 0 as well.
  for (const Bignum25519& a : {Bignum25519{}, Bignum25519{{1, 0, 0, 0, 0}},
                               Bignum25519{{m - 19, m, m, m, m}}, Bignum25519{{m - 18, m, m, m, m}},
                               Bignum25519{{2, 0, 0, 0, 0}}, Bignum25519{{0, 0, 0, 0, 1}}}) {
    EXPECT_EQ(contract(RecipVartime(a)), contract(Recip(a)));
  }
  EXPECT_EQ(contract(Recip(Bignum25519{{1, 0, 0, 0, 0}})), small(1));
  EXPECT_EQ(contract(Recip(Bignum25519{})), small(0));
}

TEST(Curve25519Test, ResetClears) {
  Bignum25519 a = {{1, 2, 3, 4, 5}};
  Reset(a);
  EXPECT_EQ(contract(a), small(0));
  // Contract would also give 0 for the limbs of p, so the limbs are checked one by one.
  for (uint64_t v : a.v) {
    EXPECT_EQ(v, 0u);
  }
}

}  // namespace
}  // namespace vorla::curve25519
