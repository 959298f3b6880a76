#include "platform/errors/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

Result<int> quarter(int v) {
  VORLA_ASSIGN_OR_RETURN(int h, half(v));
  VORLA_ASSIGN_OR_RETURN(h, half(h));
  return h;
}

Status checkEven(int v) {
  VORLA_TRY(half(v));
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
  EXPECT_FALSE(Is(ErrA, w));
}

TEST(ErrorsTest, MadeErrorsAreEqualOnlyToThemselves) {
  Error a = New("test: a");
  Error b = New("test: a");
  EXPECT_TRUE(Is(a, a));
  EXPECT_FALSE(Is(a, b));
  EXPECT_FALSE(Is(a, ErrA));
  Error copy = a;
  EXPECT_TRUE(copy == a);
}

TEST(ErrorsTest, DetailedShowsCauseThenPrefixAndTrace) {
  Error w = Wrap(ErrA, "outer");
  const int line = __LINE__ - 1;
  EXPECT_EQ(w.Detailed(), "test: a\nouter\n\terrors_test.cc:" + std::to_string(line));
}

TEST(ErrorsTest, ResultPropagates) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_THAT(quarter(6), HasError(ErrA));
  EXPECT_THAT(quarter(5), ErrorText("test: a"));
  EXPECT_THAT(checkEven(4), IsOk());
  EXPECT_THAT(checkEven(3), HasError(ErrA));
}

TEST(ErrorsDeathTest, ValueOfErrorAborts) {
  Result<int> r = ErrA;
  EXPECT_DEATH((void)r.value(), "value\\(\\) called on an error: test: a");
}

}  // namespace
}  // namespace vorla::errors
