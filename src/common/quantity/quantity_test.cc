/*
 * Table-driven tests of the text, binary and arithmetic behaviour of Quantity, followed by
 * separate tests for aliased operands, null operands, copying, memory use and Move. Nearly every
 * value is built by q, which goes through UnmarshalText, so a fault in text parsing can show up as
 * failures throughout. Failing calls are made on a receiver with a known non-zero value, which is
 * compared afterwards to prove that it was left alone. Two tests replace GMP's allocation
 * functions, which are process-wide: one puts the old ones back, the other does its work in a
 * death test's child process.
 */
#include "common/quantity/quantity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/encoding/hex.h"
#include "platform/fields/fields.h"
#include "testing/matchers.h"
#include "testing/process.h"

namespace vorla::quantity {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

// Aborts on text that does not parse, so a mistyped literal stops the run instead of quietly
// standing for 0.
Quantity q(std::string_view text) {
  Quantity v;
  if (!v.UnmarshalText(text).ok()) {
    errors::Abort("bad test quantity");
  }
  return v;
}

// Needs valid hex, since the result is dereferenced without a check.
std::vector<uint8_t> hexBytes(std::string_view hex) { return *encoding::HexDecode(hex); }

// The first two kinds must parse. kCanonical text is also what the value is written back as, while
// kValid input has a different normal form, as "010" has "8". kSyntax must fail with the message
// quoting the text, kNegative with ErrInvalidQuantity.
enum Kind { kCanonical, kValid, kSyntax, kNegative };

struct TextCase {
  Kind kind;
  std::string_view text;
  std::string_view want;  // kCanonical, kValid: the decimal value; kSyntax: the quoted text
};

// 18446744073709551615 is the largest value the parser's 64-bit accumulator holds; one more takes
// the mpz_set_str path, and the two long octal rows straddle the same limit. "0_7" is valid
// because a bare leading 0 counts as a prefix, after which an underscore may stand, whereas "_1"
// has neither digit nor prefix before it. "-0" passes because the sign is judged only once the
// value is known. "0x0x1" fails because the second x is not a digit.
constexpr TextCase kTextCases[] = {
    {kCanonical, "0", "0"},
    {kCanonical, "7", "7"},
    {kCanonical, "100", "100"},
    {kCanonical, "1000000000000000000", "1000000000000000000"},
    {kCanonical, "18446744073709551615", "18446744073709551615"},
    {kCanonical, "18446744073709551616", "18446744073709551616"},
    {kCanonical, "123456789012345678901234567890", "123456789012345678901234567890"},

    {kValid, "-0", "0"},
    {kValid, "+0", "0"},
    {kValid, "+5", "5"},
    {kValid, "00", "0"},
    {kValid, "007", "7"},
    {kValid, "010", "8"},
    {kValid, "0100", "64"},
    {kValid, "0_7", "7"},
    {kValid, "0x10", "16"},
    {kValid, "0X1f", "31"},
    {kValid, "0x64", "100"},
    {kValid, "0x_1", "1"},
    {kValid, "-0x0", "0"},
    {kValid, "0b1100100", "100"},
    {kValid, "0B1", "1"},
    {kValid, "0b_1_0", "2"},
    {kValid, "0o17", "15"},
    {kValid, "0O17", "15"},
    {kValid, "1_000", "1000"},
    {kValid, "1_000_000_000_000_000_000_000", "1000000000000000000000"},
    {kValid, "0xFFFFFFFFFFFFFFFFFFFF", "1208925819614629174706175"},
    {kValid, "0o1_777_777_777_777_777_777_777", "18446744073709551615"},
    {kValid, "0o2_000_000_000_000_000_000_000", "18446744073709551616"},

    {kSyntax, "", "\"\""},
    {kSyntax, "+", "\"+\""},
    {kSyntax, "-", "\"-\""},
    {kSyntax, "_", "\"_\""},
    {kSyntax, "_1", "\"_1\""},
    {kSyntax, "+_1", "\"+_1\""},
    {kSyntax, "1_", "\"1_\""},
    {kSyntax, "1__0", "\"1__0\""},
    {kSyntax, "0__1", "\"0__1\""},
    {kSyntax, "0_", "\"0_\""},
    {kSyntax, "0x1_", "\"0x1_\""},
    {kSyntax, " 1", "\" 1\""},
    {kSyntax, "1 ", "\"1 \""},
    {kSyntax, "1\n", "\"1\\n\""},
    {kSyntax, "1.0", "\"1.0\""},
    {kSyntax, "1e3", "\"1e3\""},
    {kSyntax, "1a", "\"1a\""},
    {kSyntax, "08", "\"08\""},
    {kSyntax, "0_8", "\"0_8\""},
    {kSyntax, "0x", "\"0x\""},
    {kSyntax, "0x_", "\"0x_\""},
    {kSyntax, "0b", "\"0b\""},
    {kSyntax, "0o", "\"0o\""},
    {kSyntax, "0b2", "\"0b2\""},
    {kSyntax, "0o8", "\"0o8\""},
    {kSyntax, "0xg", "\"0xg\""},
    {kSyntax, "0x0x1", "\"0x0x1\""},
    {kSyntax, "--1", "\"--1\""},
    {kSyntax, "+-1", "\"+-1\""},
    {kSyntax, "\"1\"", "\"\\\"1\\\"\""},
    {kSyntax, "1\xd9\xa1", "\"1\xd9\xa1\""},  // a non-ASCII digit, shown as it is
    {kSyntax, "1\xff", "\"1\\xff\""},
    {kSyntax, "123456789012345678901234567890x", "\"123456789012345678901234567890x\""},

    {kNegative, "-1", ""},
    {kNegative, "-1_0", ""},
    {kNegative, "-0x10", ""},
    {kNegative, "-18446744073709551616", ""},
};

// A change to Quantity's methods that breaks either form stops the build here.
static_assert(fields::TextForm<Quantity> && fields::BinaryForm<Quantity>);
// std::vector moves its elements when it grows only if their move constructor cannot throw;
// otherwise it copies them, and copying a non-zero Quantity allocates. Both properties come from
// the noexcept moves of BigInt.
static_assert(std::is_nothrow_move_constructible_v<Quantity> &&
              std::is_nothrow_move_assignable_v<Quantity>);

TEST(QuantityTest, TextForm) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    // Starting from 42 rather than 0 shows up a failed parse that cleared the value or stored part
    // of it.
    Quantity v = q("42");
    const Status st = v.UnmarshalText(c.text);
    switch (c.kind) {
      case kCanonical:
      case kValid:
        ASSERT_THAT(st, IsOk());
        EXPECT_EQ(v.String(), c.want);
        EXPECT_EQ(v.MarshalText(), c.want);
        if (c.kind == kCanonical) {
          // Guards the table as well: a row marked kCanonical whose text is not in normal form
          // fails here.
          EXPECT_EQ(v.MarshalText(), c.text);
        }
        break;
      case kSyntax:
        EXPECT_THAT(st, ErrorText("quantity: cannot parse " + std::string(c.want)));
        EXPECT_EQ(v, q("42"));
        break;
      case kNegative:
        EXPECT_THAT(st, HasError(ErrInvalidQuantity));
        EXPECT_EQ(v, q("42"));
        break;
    }
  }
}

struct BinaryCase {
  Kind kind;
  std::string_view hex;  // the byte form
  std::string_view value;
};

// The nine-byte row is 2^64, one more than eight bytes can hold. In "0000ff00" the leading zero
// bytes go but the trailing one counts: 0xff00 is 65280.
constexpr BinaryCase kBinaryCases[] = {
    {kCanonical, "", "0"},
    {kCanonical, "01", "1"},
    {kCanonical, "ff", "255"},
    {kCanonical, "0100", "256"},
    {kCanonical, "0de0b6b3a7640000", "1000000000000000000"},
    {kCanonical, "010000000000000000", "18446744073709551616"},
    {kValid, "00", "0"},
    {kValid, "000001", "1"},
    {kValid, "0000ff00", "65280"},
};

TEST(QuantityTest, BinaryForm) {
  for (const BinaryCase& c : kBinaryCases) {
    SCOPED_TRACE(c.hex);
    Quantity v = q("42");
    ASSERT_THAT(v.UnmarshalBinary(hexBytes(c.hex)), IsOk());
    EXPECT_EQ(v.String(), c.value);
    // The expected output is derived from the input by dropping whole zero bytes, two hex digits
    // at a time: "0000ff00" becomes "ff00", "00" becomes empty, and "0100" stays because its first
    // byte is 01.
    std::string_view canonical = c.hex;
    while (canonical.starts_with("00")) {
      canonical.remove_prefix(2);
    }
    EXPECT_EQ(encoding::HexEncode(v.MarshalBinary()), canonical);
  }
}

enum Op { kAdd, kSub, kMul, kQuo, kSubUpTo };

// A row without `err` must succeed. A row with one repeats `a` in `want`, so the same final
// comparison proves that the receiver did not change.
struct ArithCase {
  Op op;
  std::string_view a, b;
  std::string_view want;             // the receiver afterwards
  std::string_view taken;            // kSubUpTo: the amount returned
  const errors::Def* err = nullptr;  // on error the receiver must stay `a`
};

// The second insufficient-balance row repeats the check with operands above 64 bits that differ
// only by one. SubUpTo is tried with the operand above, below and equal to the receiver, and with
// an empty receiver, where it takes 0.
const ArithCase kArithCases[] = {
    {kAdd, "0", "0", "0", ""},
    {kAdd, "18446744073709551615", "1", "18446744073709551616", ""},
    {kSub, "10", "7", "3", ""},
    {kSub, "7", "7", "0", ""},
    {kSub, "7", "10", "7", "", &ErrInsufficientBalance},
    {kSub, "18446744073709551616", "18446744073709551617", "18446744073709551616", "",
     &ErrInsufficientBalance},
    {kMul, "1000000000000000000", "1000000000", "1000000000000000000000000000", ""},
    {kMul, "5", "0", "0", ""},
    {kQuo, "7", "2", "3", ""},
    {kQuo, "0", "5", "0", ""},
    {kQuo, "1000000000000000000000000000", "1000000000000000000", "1000000000", ""},
    {kQuo, "7", "0", "7", "", &ErrInvalidQuantity},
    {kSubUpTo, "7", "10", "0", "7"},
    {kSubUpTo, "7", "3", "4", "3"},
    {kSubUpTo, "7", "7", "0", "7"},
    {kSubUpTo, "0", "3", "0", "0"},
};

TEST(QuantityTest, Arithmetic) {
  for (const ArithCase& c : kArithCases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + std::string(c.a) + " " + std::string(c.b));
    Quantity v = q(c.a);
    const Quantity n = q(c.b);
    Status st;
    switch (c.op) {
      case kAdd:
        st = v.Add(n);
        break;
      case kSub:
        st = v.Sub(n);
        break;
      case kMul:
        st = v.Mul(n);
        break;
      case kQuo:
        st = v.Quo(n);
        break;
      // SubUpTo returns a Result, so it is checked here and `st` keeps its default value, which
      // the check after the switch expects to be success.
      case kSubUpTo: {
        auto taken = v.SubUpTo(n);
        ASSERT_THAT(taken, IsOk());
        EXPECT_EQ(taken->String(), c.taken);
        break;
      }
    }
    if (c.err != nullptr) {
      EXPECT_THAT(st, HasError(*c.err));
    } else {
      EXPECT_THAT(st, IsOk());
    }
    EXPECT_EQ(v.String(), c.want);
    // The operand is compared with a fresh parse of its text, to show that the operation wrote
    // only to the receiver.
    EXPECT_EQ(n, q(c.b));
  }
}

TEST(QuantityTest, AbsentOperandIsInvalidAndChangesNothing) {
  // The typed pointer selects the overloads taking a pointer. One comparison at the end covers all
  // six calls, since none of them may change `v`.
  const Quantity* absent = nullptr;
  Quantity v = q("7");
  EXPECT_THAT(v.Add(absent), HasError(ErrInvalidQuantity));
  EXPECT_THAT(v.Sub(absent), HasError(ErrInvalidQuantity));
  EXPECT_THAT(v.Mul(absent), HasError(ErrInvalidQuantity));
  EXPECT_THAT(v.Quo(absent), HasError(ErrInvalidQuantity));
  EXPECT_THAT(v.SubUpTo(absent), HasError(ErrInvalidQuantity));
  EXPECT_THAT(v.FromBigInt(static_cast<const BigInt*>(nullptr)), HasError(ErrInvalidQuantity));
  EXPECT_EQ(v, q("7"));
}

// Each result feeds the next step: 6+6=12, 12*12=144, 144/144=1, 1-1=0.
TEST(QuantityTest, OperandMayBeTheReceiver) {
  Quantity v = q("6");
  ASSERT_THAT(v.Add(v), IsOk());
  EXPECT_EQ(v, q("12"));
  ASSERT_THAT(v.Mul(v), IsOk());
  EXPECT_EQ(v, q("144"));
  ASSERT_THAT(v.Quo(v), IsOk());
  EXPECT_EQ(v, q("1"));
  ASSERT_THAT(v.Sub(v), IsOk());
  EXPECT_TRUE(v.IsZero());

  v = q("9");
  // SubUpTo has to copy the amount before subtracting. Returning the operand after the subtraction
  // would give 0 here instead of 9.
  auto taken = v.SubUpTo(v);
  ASSERT_THAT(taken, IsOk());
  EXPECT_EQ(*taken, q("9"));
  EXPECT_TRUE(v.IsZero());
}

TEST(QuantityTest, FromIntegers) {
  Quantity v = q("3");
  EXPECT_THAT(v.FromInt64(-1), HasError(ErrInvalidQuantity));
  EXPECT_EQ(v, q("3"));
  EXPECT_THAT(v.FromBigInt(BigInt::FromInt64(-5)), HasError(ErrInvalidQuantity));
  EXPECT_EQ(v, q("3"));

  ASSERT_THAT(v.FromInt64(std::numeric_limits<int64_t>::max()), IsOk());
  EXPECT_EQ(v.String(), "9223372036854775807");
  // The receiver is non-zero, so FromInt64 must really store the 0. Its shortcut for zero applies
  // only when the value is zero already; without that second condition `v` would keep the maximum.
  ASSERT_THAT(v.FromInt64(0), IsOk());
  EXPECT_TRUE(v.IsZero());
  ASSERT_THAT(v.FromBigInt(BigInt::FromInt64(11)), IsOk());
  EXPECT_EQ(v, q("11"));

  // Changing the returned BigInt through Get must not reach `v`, which would happen if the two
  // shared storage.
  BigInt b = v.ToBigInt();
  mpz_add_ui(b.Get(), b.Get(), 1);
  EXPECT_EQ(v, q("11"));
  EXPECT_EQ(b, BigInt::FromInt64(12));
}

TEST(QuantityTest, CompareAndPredicates) {
  EXPECT_EQ(q("5").Cmp(q("7")), -1);
  EXPECT_EQ(q("7").Cmp(q("7")), 0);
  // mpz_cmp promises only the sign of its result, so the exact 1 relies on Cmp reducing it.
  EXPECT_EQ(q("18446744073709551616").Cmp(q("7")), 1);
  EXPECT_LT(q("7"), q("18446744073709551616"));
  EXPECT_NE(q("7"), q("8"));
  EXPECT_TRUE(NewQuantity().IsZero());
  EXPECT_TRUE(NewQuantity().IsValid());
  EXPECT_FALSE(q("1").IsZero());
}

TEST(QuantityTest, CopiesAreIndependentAndMovedFromValuesStayUsable) {
  // The value exceeds 64 bits, so a copy that shared its digits with the original would be changed
  // by the Add below.
  Quantity a = q("100000000000000000000");
  Quantity b = a;
  Quantity c = a.Clone();
  ASSERT_THAT(a.Add(q("1")), IsOk());
  EXPECT_EQ(b, q("100000000000000000000"));
  EXPECT_EQ(c, q("100000000000000000000"));

  // Move construction swaps with a fresh zero, so `a` is left as a valid 0 that can be assigned to
  // and used again.
  Quantity d = std::move(a);
  EXPECT_EQ(d, q("100000000000000000001"));
  a = q("4");  // NOLINT(bugprone-use-after-move): assigning to a moved-from value
  ASSERT_THAT(a.Add(q("1")), IsOk());
  EXPECT_EQ(a, q("5"));
  b = std::move(c);
  EXPECT_EQ(b, q("100000000000000000000"));
}

// gmpAllocations counts the allocations GMP makes while the counting functions are installed.
size_t gmpAllocations = 0;
void* countingAlloc(size_t n) {
  gmpAllocations++;
  return std::malloc(n);
}
// Growing an existing block counts too, so the test also notices a value that enlarges its
// storage.
void* countingRealloc(void* p, size_t, size_t n) {
  gmpAllocations++;
  return std::realloc(p, n);
}
void countingFree(void* p, size_t) { std::free(p); }

// A ledger holds several zeros an account: neither making nor copying one allocates.
TEST(QuantityTest, ZeroHoldsNoMemory) {
  // `one` is made before the counting functions go in, so the allocation for its value is not
  // counted.
  const Quantity zero, one = q("1");
  void* (*alloc)(size_t);
  void* (*realloc)(void*, size_t, size_t);
  void (*free)(void*, size_t);
  mp_get_memory_functions(&alloc, &realloc, &free);
  mp_set_memory_functions(countingAlloc, countingRealloc, countingFree);
  gmpAllocations = 0;
  {
    // The inner block destroys these values while the counting functions are still installed, so
    // whatever they allocate is released through the matching countingFree.
    Quantity made;
    EXPECT_THAT(made.FromInt64(0), IsOk());
    const Quantity copied = zero;
    const Quantity assigned = made;
    EXPECT_EQ(copied, assigned);
    // Copying a non-zero value also proves that the counter works: with only zeros, a count of 0
    // would look the same if the functions had never been installed.
    const Quantity other = one;  // the one allocation
    EXPECT_EQ(other, one);
  }
  mp_set_memory_functions(alloc, realloc, free);
  EXPECT_EQ(gmpAllocations, 1u);
}

TEST(QuantityTest, Move) {
  {
    SCOPED_TRACE("n is src");
    Quantity dst = q("2"), src = q("5");
    // Sub empties src first. Without the copy that Move takes of the amount, dst would then gain 0
    // and stay at 2.
    ASSERT_THAT(Move(&dst, &src, &src), IsOk());
    EXPECT_EQ(src, q("0"));
    EXPECT_EQ(dst, q("7"));
  }
  {
    SCOPED_TRACE("n is dst");
    Quantity dst = q("3"), src = q("10");
    // No copy is needed in this case, as Sub does not touch dst: src becomes 10-3=7, then dst adds
    // itself, 3+3=6.
    ASSERT_THAT(Move(dst, src, dst), IsOk());
    EXPECT_EQ(src, q("7"));
    EXPECT_EQ(dst, q("6"));
  }
  {
    SCOPED_TRACE("insufficient");
    Quantity dst = q("2"), src = q("5");
    EXPECT_THAT(Move(dst, src, q("6")), HasError(ErrInsufficientBalance));
    EXPECT_EQ(src, q("5"));
    EXPECT_EQ(dst, q("2"));
  }
  {
    SCOPED_TRACE("absent");
    Quantity a = q("2"), n = q("1");
    EXPECT_THAT(Move(nullptr, &a, &n), HasError(ErrInvalidAccount));
    EXPECT_THAT(Move(&a, nullptr, &n), HasError(ErrInvalidAccount));
    // The accounts are checked before the amount, so ErrInvalidAccount wins when all three are
    // absent.
    EXPECT_THAT(Move(nullptr, nullptr, nullptr), HasError(ErrInvalidAccount));
    Quantity b = q("5");
    // With both accounts present, the null amount is caught by Sub, before dst is touched.
    EXPECT_THAT(Move(&a, &b, nullptr), HasError(ErrInvalidQuantity));
    EXPECT_EQ(a, q("2"));
    EXPECT_EQ(b, q("5"));
  }
}

TEST(QuantityTest, ErrorTexts) {
  EXPECT_EQ(Error(ErrInvalidQuantity).Message(), "invalid quantity");
  EXPECT_EQ(Error(ErrInsufficientBalance).Message(), "insufficient balance");
  EXPECT_EQ(Error(ErrInvalidAccount).Message(), "invalid account");
}

// GMP's own handling of a failed allocation is an abort; routed, it is the new handler's.
TEST(QuantityDeathTest, AFailedAllocationCallsTheNewHandler) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
  // The statement runs in a child process, so neither the allocation limit nor the new GMP
  // functions affect other tests. 2^36 bits are 2^33 bytes. The child must exit with code 3 and
  // write just the one line to stderr; GMP's own abort would satisfy neither.
  EXPECT_EXIT(
      {
        testing::FailLargeAllocations();
        HandleAllocationFailures();
        mpz_t z;
        mpz_init(z);
        mpz_realloc2(z, mp_bitcnt_t{1} << 36);  // 8 GiB
      },
      ::testing::ExitedWithCode(3), "^new handler\n$");
}

}  // namespace
}  // namespace vorla::quantity
