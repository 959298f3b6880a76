/*
 * Checks that errors compare by identity rather than text, that wrapping adds a prefix and a call
 * site without hiding the cause, and that the propagation macros return early with the right
 * error. Small functions that halve an integer and fail with ErrA on odd input feed the macros,
 * and a shared counter shows when a prefix expression is evaluated.
 */
#include "platform/errors/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "testing/matchers.h"

namespace vorla::errors {
namespace {

inline constexpr Def ErrA{"test: a"};
inline constexpr Def ErrB{"test: b"};  // same shape, different identity
inline constexpr Def ErrSameText{"test: a"};

Result<int> half(int v) {
  if (v % 2 != 0) {
    return ErrA;
  }
  return v / 2;
}

// Uses both forms of the macro's first argument, a declaration and an existing variable. 8 gives
// 4, then 2; 6 gives 3 and fails in the second step; 5 fails in the first.
Result<int> quarter(int v) {
  VORLA_ASSIGN_OR_RETURN(int h, half(v));
  VORLA_ASSIGN_OR_RETURN(h, half(h));
  return h;
}

// A handle made from a temporary Def would point at a dead object: only lvalues convert.
static_assert(std::is_convertible_v<const Def&, Error>);
static_assert(std::is_convertible_v<const Def&, Result<int>>);
static_assert(std::is_convertible_v<const Def&, Status>);
static_assert(!std::is_constructible_v<Error, Def&&>);
static_assert(!std::is_constructible_v<Result<int>, Def&&>);
static_assert(!std::is_constructible_v<Status, Def&&>);

// Shared by the tests below, so each one that reads it sets it to zero first.
int prefixesBuilt = 0;

std::string countedPrefix() {
  ++prefixesBuilt;
  return "quartering";
}

Result<int> annotatedQuarter(int v) {
  VORLA_ASSIGN_OR_RETURN(int h, quarter(v), countedPrefix());
  return h;
}

Status checkEven(int v) {
  VORLA_TRY(half(v));
  return Ok();
}

Status annotatedCheckEven(int v) {
  VORLA_TRY(checkEven(v), countedPrefix());
  return Ok();
}

TEST(ErrorsTest, FixedErrorsCompareByIdentityNotText) {
  EXPECT_TRUE(Is(ErrA, ErrA));
  EXPECT_FALSE(Is(ErrA, ErrSameText));
  EXPECT_FALSE(Is(ErrA, ErrB));
  EXPECT_EQ(Error(ErrA).Message(), "test: a");
}

TEST(ErrorsTest, WrapReadsPrefixColonCauseAndKeepsIdentity) {
  Error w = Wrap(Wrap(ErrA, "inner"), "outer");
  EXPECT_EQ(w.Message(), "outer: inner: test: a");
  EXPECT_TRUE(Is(w, ErrA));
  EXPECT_FALSE(Is(w, ErrB));
  EXPECT_TRUE(Is(w, w));
  // Is searches the causes of its first argument alone, so the order of the arguments matters.
  EXPECT_FALSE(Is(ErrA, w));
}

TEST(ErrorsTest, MadeErrorsAreEqualOnlyToThemselves) {
  Error a = New("test: a");
  Error b = New("test: a");
  EXPECT_TRUE(Is(a, a));
  EXPECT_FALSE(Is(a, b));
  EXPECT_FALSE(Is(a, ErrA));
  // A copy shares the node, and equality compares node pointers.
  Error copy = a;
  EXPECT_TRUE(copy == a);
}

TEST(ErrorsTest, DetailedShowsCauseThenPrefixAndTrace) {
  Error w = Wrap(ErrA, "outer");
  // Must stay directly below the statement that makes the error, as the expected trace is computed
  // from it.
  const int line = __LINE__ - 1;
  EXPECT_EQ(w.Detailed(), "test: a\nouter\n\terrors_test.cc:" + std::to_string(line));
}

TEST(ErrorsTest, DetailedOfAMadeErrorShowsItsCallSiteUnlessPlain) {
  Error made = New("test: made");
  const int line = __LINE__ - 1;
  EXPECT_EQ(made.Detailed(), "test: made\n\terrors_test.cc:" + std::to_string(line));
  Error w = Wrap(Plain("test: plain"), "outer");
  const int wrapLine = __LINE__ - 1;
  EXPECT_EQ(w.Message(), "outer: test: plain");
  EXPECT_EQ(w.Detailed(), "test: plain\nouter\n\terrors_test.cc:" + std::to_string(wrapLine));
}

TEST(ErrorsTest, ResultPropagates) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_THAT(quarter(6), HasError(ErrA));
  EXPECT_THAT(quarter(5), ErrorText("test: a"));
  EXPECT_THAT(checkEven(4), IsOk());
  EXPECT_THAT(checkEven(3), HasError(ErrA));
}

TEST(ErrorsTest, AssignOrReturnWithPrefixWrapsOnlyOnFailure) {
  prefixesBuilt = 0;
  EXPECT_EQ(*annotatedQuarter(8), 2);
  EXPECT_EQ(prefixesBuilt, 0);
  // quarter(6) fails at its second step, and wrapping that error is the single evaluation of the
  // prefix.
  Result<int> r = annotatedQuarter(6);
  EXPECT_THAT(r, ErrorText("quartering: test: a"));
  EXPECT_THAT(r, HasError(ErrA));
  EXPECT_EQ(prefixesBuilt, 1);
}

TEST(ErrorsTest, TryWithPrefixWrapsOnlyOnFailure) {
  prefixesBuilt = 0;
  EXPECT_THAT(annotatedCheckEven(4), IsOk());
  EXPECT_EQ(prefixesBuilt, 0);
  Status st = annotatedCheckEven(3);
  EXPECT_THAT(st, ErrorText("quartering: test: a"));
  EXPECT_THAT(st, HasError(ErrA));
  EXPECT_EQ(prefixesBuilt, 1);
}

TEST(ErrorsDeathTest, ValueOfErrorAborts) {
  Result<int> r = ErrA;
  // The pattern is a regular expression, hence the escaped parentheses; the text after the last
  // "error: " is the error's Message().
  EXPECT_DEATH((void)r.value(), "value\\(\\) called on an error: test: a");
}

}  // namespace
}  // namespace vorla::errors
