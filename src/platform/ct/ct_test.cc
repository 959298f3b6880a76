/*
 * Compares the constant-time helpers with the plain operators they stand for. Masks are tried on
 * edge values and on a small full range, and the byte comparison is tried with one changed byte at
 * each position.
 */
#include "platform/ct/ct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vorla::ct {
namespace {

// Masks are compared with the whole word, because a result that is merely non-zero would make
// Select mix bits of both inputs.
constexpr uint64_t kOnes = ~uint64_t{0};

// The mask helpers are checked exhaustively near the edges of the word, where a wrong shift
// or sign would show.
const uint64_t kSamples[] = {0,
                             1,
                             2,
                             3,
                             7,
                             8,
                             255,
                             256,
                             uint64_t{1} << 31,
                             uint64_t{1} << 32,
                             (uint64_t{1} << 63) - 1,
                             uint64_t{1} << 63,
                             (uint64_t{1} << 63) + 1,
                             kOnes - 1,
                             kOnes};

TEST(CtTest, MasksMatchTheirPredicates) {
  for (uint64_t a : kSamples) {
    EXPECT_EQ(IsZeroMask(a), a == 0 ? kOnes : 0) << a;
    EXPECT_EQ(BitMask(a), (a & 1) ? kOnes : 0) << a;
    for (uint64_t b : kSamples) {
      EXPECT_EQ(EqMask(a, b), a == b ? kOnes : 0) << a << " " << b;
      EXPECT_EQ(Select(kOnes, a, b), a);
      EXPECT_EQ(Select(0, a, b), b);
    }
  }
}

// Covers 512 * 512 = 262144 pairs, so every combination of the low nine bits is compared.
TEST(CtTest, SmallDomainIsExhaustive) {
  for (uint64_t a = 0; a < 512; a++) {
    for (uint64_t b = 0; b < 512; b++) {
      ASSERT_EQ(EqMask(a, b), a == b ? kOnes : 0) << a << " " << b;
    }
  }
}

TEST(CtTest, EqualComparesEveryByte) {
  const uint8_t a[33] = {1, 2, 3};
  for (size_t i = 0; i < sizeof(a); i++) {
    uint8_t b[33];
    std::copy(std::begin(a), std::end(a), b);
    EXPECT_TRUE(Equal(a, b, sizeof(a)));
    // Changes one bit of byte `i` only. The full comparison must notice it, while a comparison of
    // the first `i` bytes stops just before it and must still succeed.
    b[i] ^= 0x80;
    EXPECT_FALSE(Equal(a, b, sizeof(a))) << i;
    EXPECT_TRUE(Equal(a, b, i)) << i;
  }
  // With a length of 0 neither pointer is read, so null is accepted.
  EXPECT_TRUE(Equal(nullptr, nullptr, 0));
}

}  // namespace
}  // namespace vorla::ct
