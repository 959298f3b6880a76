/*
 * Tests deposits into and withdrawals from a share pool, mainly rounding and the rule that a
 * failed operation changes nothing. Tables of cases go through runCases, where a small lambda maps
 * the neutral `from` and `to` onto the argument order of the operation under test. Two further
 * tests cover one quantity passed in several roles and null pointers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "common/quantity/quantity.h"
#include "staking/api/api.h"
#include "testing/matchers.h"
#include "testing/values.h"

namespace vorla::staking {
namespace {

using errors::HasError;
using errors::IsOk;
using quantity::Quantity;
using vorla::testing::Q;

// Balance comes first, then shares; both are plain integers, so swapped arguments would still
// compile.
SharePool Pool(int64_t balance, int64_t shares) { return SharePool{Q(balance), Q(shares)}; }

// A case moves `amount` between a holder of `from` (tokens for a deposit, shares for a
// withdrawal) and a holder of `to`; on failure every value must be as it was.
struct Case {
  const char* name;
  SharePool pool;
  int64_t from, to, amount;
  // Null means success is expected. The want fields below are read only then, so failing cases
  // leave them out.
  const errors::Def* wantErr;
  SharePool wantPool = {};
  int64_t wantFrom = 0, wantTo = 0;
};

// Op runs one operation: for a deposit `from` holds tokens and `to` shares, for a withdrawal
// the other way round.
using Op = Status (*)(SharePool& pool, Quantity& from, Quantity& to, const Quantity& amount);

void runCases(std::span<const Case> cases, Op op) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharePool pool = c.pool;
    Quantity from = Q(c.from), to = Q(c.to);
    Status st = op(pool, from, to, Q(c.amount));
    if (c.wantErr != nullptr) {
      EXPECT_THAT(st, HasError(*c.wantErr));
      // Compared with the inputs, not with the want fields: a refused operation must leave the
      // pool and both holders as they were.
      EXPECT_EQ(pool, c.pool);
      EXPECT_EQ(from, Q(c.from));
      EXPECT_EQ(to, Q(c.to));
      continue;
    }
    EXPECT_THAT(st, IsOk());
    EXPECT_EQ(pool, c.wantPool);
    EXPECT_EQ(from, Q(c.wantFrom));
    EXPECT_EQ(to, Q(c.wantTo));
  }
}

TEST(SharePoolTest, Deposit) {
  // Shares are amount * shares / balance, rounded down. In the worked example 7 * 50 / 100 = 3.5
  // gives 3 shares, and the pool becomes 107 and 53. With 1 * 1 / 3 the result is 0 shares, though
  // the token still moves.
  const Case kCases[] = {
      {"empty pool exchanges one to one", Pool(0, 0), 10, 0, 10, nullptr, Pool(10, 10), 0, 10},
      {"worked example truncates", Pool(100, 50), 7, 0, 7, nullptr, Pool(107, 53), 0, 3},
      {"too little for a share still moves the token", Pool(3, 1), 1, 0, 1, nullptr, Pool(4, 1), 0,
       0},
      {"shares without balance", Pool(0, 5), 10, 0, 10, &ErrInvalidArgument},
      {"more than the source holds", Pool(100, 50), 5, 0, 6, &quantity::ErrInsufficientBalance},
  };
  runCases(kCases, [](SharePool& p, Quantity& tokens, Quantity& shares, const Quantity& n) {
    return p.Deposit(&shares, &tokens, &n);
  });
}

TEST(SharePoolTest, Withdraw) {
  // Starts from the pool the deposit example ends with: 3 * 107 / 53 is just over 6, so 6 tokens
  // are paid and the 7 deposited do not all come back. The remainder stays in the pool.
  const Case kCases[] = {
      {"worked example truncates", Pool(107, 53), 3, 0, 3, nullptr, Pool(101, 50), 0, 6},
      {"nothing withdrawn", Pool(100, 50), 5, 0, 0, nullptr, Pool(100, 50), 5, 0},
      {"pool without balance pays nothing", Pool(0, 5), 5, 0, 5, nullptr, Pool(0, 0), 0, 0},
      {"more than the holder has", Pool(100, 50), 5, 0, 6, &quantity::ErrInsufficientBalance},
      // The holder claims more shares than the pool issued: the holder's shares must not drop.
      {"more than the pool issued", Pool(100, 5), 10, 0, 6, &quantity::ErrInsufficientBalance},
  };
  runCases(kCases, [](SharePool& p, Quantity& shares, Quantity& tokens, const Quantity& n) {
    return p.Withdraw(&tokens, &shares, &n);
  });
}

TEST(SharePoolTest, WithdrawAllSharesGivenAsTheirOwnAmount) {
  SharePool pool = Pool(100, 50);
  Quantity shares = Q(10), tokens;
  // One quantity is both source and amount, so the amount has to be kept before the source is
  // reduced to zero. Payout is 10 * 100 / 50 = 20, leaving 80 and 40.
  ASSERT_THAT(pool.Withdraw(&tokens, &shares, &shares), IsOk());
  EXPECT_EQ(pool, Pool(80, 40));
  EXPECT_EQ(shares, Q(0));
  EXPECT_EQ(tokens, Q(20));
}

TEST(SharePoolTest, AbsentAmountsChangeNothing) {
  const SharePool before = Pool(100, 50);
  // Shared by all cases and never reset, so each must leave it at 5. It is also below the pool's
  // 50 shares, which lets the last case pass the subtractions and reach the test for a null
  // destination.
  Quantity q = Q(5);
  struct Absent {
    const char* name;
    Status (*op)(SharePool&, Quantity&);
    const errors::Def& want;
  } const kCases[] = {
      {"deposit share destination",
       [](SharePool& p, Quantity& q) { return p.Deposit(nullptr, &q, &q); }, ErrInvalidArgument},
      {"deposit token source", [](SharePool& p, Quantity& q) { return p.Deposit(&q, nullptr, &q); },
       quantity::ErrInvalidAccount},
      {"deposit amount", [](SharePool& p, Quantity& q) { return p.Deposit(&q, &q, nullptr); },
       quantity::ErrInvalidQuantity},
      {"withdraw share source",
       [](SharePool& p, Quantity& q) { return p.Withdraw(&q, nullptr, &q); }, ErrInvalidArgument},
      {"withdraw amount", [](SharePool& p, Quantity& q) { return p.Withdraw(&q, &q, nullptr); },
       ErrInvalidArgument},
      {"withdraw token destination",
       [](SharePool& p, Quantity& q) { return p.Withdraw(nullptr, &q, &q); },
       quantity::ErrInvalidAccount},
  };
  for (const Absent& c : kCases) {
    SCOPED_TRACE(c.name);
    SharePool pool = before;
    EXPECT_THAT(c.op(pool, q), HasError(c.want));
    EXPECT_EQ(pool, before);
    EXPECT_EQ(q, Q(5));
  }
}

}  // namespace
}  // namespace vorla::staking
