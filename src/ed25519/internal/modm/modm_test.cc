/*
 * The scalar arithmetic is checked against GMP, which computes the same remainders, sums and
 * products independently. Results are compared as 32 little-endian bytes, which contract and
 * Mpz::bytes both produce. The digit recodings are checked by range and by adding the digits up
 * again with recombine. The random generators have fixed seeds, so a failure can be repeated.
 */
#include "ed25519/internal/modm/modm.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace vorla::modm {
namespace {

using Bytes = std::array<uint8_t, 32>;

// L, little-endian.
const Bytes kOrderBytes = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

Bytes contract(const Bignum256& a) {
  Bytes out;
  Contract(out, a);
  return out;
}

// Mpz is a GMP integer with little-endian byte conversions.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  explicit Mpz(std::span<const uint8_t> b) {
    mpz_init(v);
    mpz_import(v, b.size(), -1, 1, -1, 0, b.data());
  }
  // A copied mpz_t would share its limbs with the original, and both destructors would free them.
  Mpz(const Mpz&) = delete;
  ~Mpz() { mpz_clear(v); }
  Bytes bytes() const {
    // mpz_export writes only the significant bytes, none at all for zero, so the rest must already
    // be zero. The value must fit in 32 bytes.
    Bytes out = {};
    mpz_export(out.data(), nullptr, -1, 1, -1, 0, v);
    return out;
  }
};

std::vector<uint8_t> randomBytes(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (auto& x : b) {
    x = static_cast<uint8_t>(rng());
  }
  return b;
}

// Reducing 64 random bytes spreads the scalars almost evenly below L.
Bignum256 randomScalar(std::mt19937_64& rng) { return Expand(randomBytes(rng, 64)); }

TEST(ModmTest, ExpandEdgeCases) {
  const Mpz order(kOrderBytes);
  std::vector<uint8_t> ff(64, 0xff);
  Mpz want(ff);
  mpz_mod(want.v, want.v, order.v);
  EXPECT_EQ(contract(Expand(ff)), want.bytes()) << "2^512 - 1";
  EXPECT_EQ(contract(Expand(kOrderBytes)), Bytes{}) << "L";

  Bytes orderPlus1 = kOrderBytes;
  // The lowest byte of L is 0xed, so adding one does not carry.
  orderPlus1[0]++;
  Bytes one = {1};
  EXPECT_EQ(contract(Expand(orderPlus1)), one) << "L + 1";

  // Fewer than 32 bytes are taken as they stand.
  std::vector<uint8_t> b31(31, 0xff);
  Bytes want31 = {};
  std::fill(want31.begin(), want31.begin() + 31, 0xff);
  EXPECT_EQ(contract(Expand(b31)), want31);
  EXPECT_EQ(contract(Expand(std::vector<uint8_t>{})), Bytes{});
}

TEST(ModmTest, OperationsMatchReference) {
  const Mpz order(kOrderBytes);
  std::mt19937_64 rng(4);
  for (int i = 0; i < 1000; i++) {
    // Inputs of every length from 32 to 64 bytes are reduced.
    const auto in = randomBytes(rng, 32 + i % 33);
    Mpz x(in);
    mpz_mod(x.v, x.v, order.v);
    const Bignum256 a = Expand(in);
    ASSERT_EQ(contract(a), x.bytes()) << i;

    const Bignum256 b = randomScalar(rng);
    const Mpz y(contract(b));
    Mpz sum, prod;
    mpz_add(sum.v, x.v, y.v);
    mpz_mod(sum.v, sum.v, order.v);
    mpz_mul(prod.v, x.v, y.v);
    mpz_mod(prod.v, prod.v, order.v);
    ASSERT_EQ(contract(Add(a, b)), sum.bytes()) << i;
    ASSERT_EQ(contract(Mul(a, b)), prod.bytes()) << i;
  }
  // L - 1 is the largest reduced scalar.
  Bytes lm1 = kOrderBytes;
  lm1[0]--;
  const Bignum256 m1 = Expand(lm1);
  Bytes lm2 = kOrderBytes;
  lm2[0] -= 2;
  // L - 1 is -1 modulo L, so the sum is -2, that is L - 2, and the square is 1. The sum before
  // reduction, 2L - 2, is the largest Add can meet.
  EXPECT_EQ(contract(Add(m1, m1)), lm2);
  EXPECT_EQ(contract(Mul(m1, m1)), Bytes{1});
}

// recombine computes sum digits[i] * 2^(shift i) with GMP.
Bytes recombine(std::span<const int8_t> digits, int shift) {
  Mpz acc;
  // Works from the top digit down, multiplying by 2^shift before each addition; the test comes
  // before the decrement because i is unsigned.
  for (size_t i = digits.size(); i-- > 0;) {
    mpz_mul_2exp(acc.v, acc.v, shift);
    // GMP's _ui functions take unsigned values, so a negative digit has to be subtracted by its
    // magnitude.
    if (digits[i] >= 0) {
      mpz_add_ui(acc.v, acc.v, digits[i]);
    } else {
      mpz_sub_ui(acc.v, acc.v, -digits[i]);
    }
  }
  // mpz_export ignores the sign, so a negative total would otherwise pass for its magnitude.
  EXPECT_GE(mpz_sgn(acc.v), 0);
  return acc.bytes();
}

std::vector<Bignum256> sampleScalars() {
  std::mt19937_64 rng(5);
  Bytes lm1 = kOrderBytes;
  lm1[0]--;
  std::vector<Bignum256> s = {Expand(Bytes{}), Expand(Bytes{1}), Expand(lm1)};
  Bytes eights;
  eights.fill(0x88);
  // Below L, so Expand leaves it unchanged. Its radix-16 digits 0 to 62 are all 8, so a carry runs
  // the whole length: digit 0 becomes -8, the next ones 9 - 16 = -7, and digit 63 ends as 1.
  eights[31] = 0x08;
  s.push_back(Expand(eights));
  for (int i = 0; i < 300; i++) {
    s.push_back(randomScalar(rng));
  }
  return s;
}

TEST(ModmTest, ContractWindow4Recombines) {
  for (const Bignum256& s : sampleScalars()) {
    int8_t digits[64];
    ContractWindow4(digits, s);
    for (int i = 0; i < 63; i++) {
      ASSERT_GE(digits[i], -8);
      ASSERT_LE(digits[i], 7);
    }
    // The top digit is not recoded: it is at most 1 in a reduced scalar, plus one carry.
    ASSERT_GE(digits[63], 0);
    ASSERT_LE(digits[63], 2);
    ASSERT_EQ(recombine(digits, 4), contract(s));
  }
}

TEST(ModmTest, ContractSlidingWindowRecombines) {
  for (int w : {5, 7}) {
    // The limit is 15 for width 5 and 63 for width 7.
    const int m = (1 << (w - 1)) - 1;
    for (const Bignum256& s : sampleScalars()) {
      int8_t r[256];
      ContractSlidingWindow(r, s, w);
      for (int8_t d : r) {
        ASSERT_TRUE(d == 0 || (d & 1)) << int{d};
        ASSERT_LE(d < 0 ? -d : d, m);
      }
      // Each digit stands for a single bit position.
      std::vector<int8_t> bits(r, r + 256);
      ASSERT_EQ(recombine(bits, 1), contract(s)) << "w=" << w;
    }
  }
}

TEST(ModmTest, ResetClears) {
  Bignum256 a = Expand(Bytes{7});
  Reset(a);
  for (Element v : a.v) {
    EXPECT_EQ(v, 0u);
  }
}

}  // namespace
}  // namespace vorla::modm
