/*
 * Table-driven checks of the text parsers behind flag values: signed and unsigned integers,
 * booleans and the error messages they give. Each integer table row carries a text and either the
 * value or the error expected, and a loop feeds the rows to the parser. Base 0 lets a prefix in
 * the text choose the base, while an explicit base takes digits alone. Syntax and range failures
 * are kept apart throughout.
 */
#include "platform/cli/text.h"

#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace vorla::cli {
namespace {

using errors::ErrorText;
using errors::HasError;

// A null `err` means the text parses to `want`.
struct IntCase {
  const char* text;
  // Not looked at when `err` is set, so the failing rows simply carry 0.
  int64_t want;
  const errors::Def* err;
};

// In base 0 a leading 0 alone means octal, so "017" is 1 * 8 + 7 = 15 and "08" is a syntax error.
// An underscore must stand between digits or between a base prefix and a digit: "0x_ff" passes,
// while "1__0", "1_" and "_1" do not. The range rows sit on both sides of each limit, and the
// negative limit reaches one further than the positive one.
TEST(ParseIntTest, PrefixedGrammar) {
  const IntCase kCases[] = {
      {"0", 0, nullptr},
      {"-0", 0, nullptr},
      {"+17", 17, nullptr},
      {"-17", -17, nullptr},
      {"10000000000", 10000000000, nullptr},
      {"0x10", 16, nullptr},
      {"0X1f", 31, nullptr},
      {"-0xFF", -255, nullptr},
      {"0b101", 5, nullptr},
      {"0B11", 3, nullptr},
      {"0o17", 15, nullptr},
      {"0O17", 15, nullptr},
      {"017", 15, nullptr},
      {"00", 0, nullptr},
      {"1_000_000", 1000000, nullptr},
      {"0x_ff", 255, nullptr},
      {"0_7", 7, nullptr},
      {"-1_0", -10, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"0x7fffffffffffffff", INT64_MAX, nullptr},
      {"-0x8000000000000000", INT64_MIN, nullptr},
      {"9223372036854775808", 0, &ErrRange},
      {"-9223372036854775809", 0, &ErrRange},
      {"99999999999999999999", 0, &ErrRange},
      {"0x10000000000000000", 0, &ErrRange},
      {"", 0, &ErrSyntax},
      {"-", 0, &ErrSyntax},
      {"+", 0, &ErrSyntax},
      {"--1", 0, &ErrSyntax},
      {"+-1", 0, &ErrSyntax},
      {" 1", 0, &ErrSyntax},
      {"1 ", 0, &ErrSyntax},
      {"1e10", 0, &ErrSyntax},
      {"1.0", 0, &ErrSyntax},
      {"0x", 0, &ErrSyntax},
      {"0b", 0, &ErrSyntax},
      {"0o", 0, &ErrSyntax},
      {"0x_", 0, &ErrSyntax},
      {"0xg", 0, &ErrSyntax},
      {"08", 0, &ErrSyntax},
      {"0b2", 0, &ErrSyntax},
      {"_1", 0, &ErrSyntax},
      {"1_", 0, &ErrSyntax},
      {"1__0", 0, &ErrSyntax},
      {"-_1", 0, &ErrSyntax},
      {"0_", 0, &ErrSyntax},
      {"ten", 0, &ErrSyntax},
  };
  for (const IntCase& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<int64_t> r = ParseInt(c.text, 0, 64);
    if (c.err == nullptr) {
      // The assertion ends the test on an error, so the dereference below is reached only with a
      // value.
      ASSERT_THAT(r, errors::IsOk());
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_THAT(r, HasError(*c.err));
    }
  }
}

// The bit size narrows the accepted range although the result is an int64_t: with 8 bits, -128
// passes and 128 is out of range. Prefixes and underscores belong to base 0 only, so in base 10
// "0x10" and "1_0" are syntax errors and "010" is ten, not eight. In base 36 the letter z is 35,
// which makes "zz" 35 * 36 + 35 = 1295.
TEST(ParseIntTest, SizesAndBases) {
  struct Case {
    const char* text;
    int base;
    int bits;
    int64_t want;
    const errors::Def* err;
  } const kCases[] = {
      {"2147483647", 0, 32, INT32_MAX, nullptr},
      {"-2147483648", 0, 32, INT32_MIN, nullptr},
      {"2147483648", 0, 32, 0, &ErrRange},
      {"-2147483649", 0, 32, 0, &ErrRange},
      {"127", 10, 8, 127, nullptr},
      {"-128", 10, 8, -128, nullptr},
      {"128", 10, 8, 0, &ErrRange},
      {"0x10", 10, 64, 0, &ErrSyntax},
      {"1_0", 10, 64, 0, &ErrSyntax},
      {"010", 10, 64, 10, nullptr},
      {"ff", 16, 64, 255, nullptr},
      {"zz", 36, 64, 36 * 35 + 35, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<int64_t> r = ParseInt(c.text, c.base, c.bits);
    if (c.err == nullptr) {
      ASSERT_THAT(r, errors::IsOk());
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_THAT(r, HasError(*c.err));
    }
  }
}

// Unsigned parsing takes no sign at all, so even "+1" is a syntax error rather than 1. A size of
// one bit leaves just 0 and 1 in range.
TEST(ParseUintTest, Ranges) {
  struct Case {
    const char* text;
    int base;
    int bits;
    uint64_t want;
    const errors::Def* err;
  } const kCases[] = {
      {"18446744073709551615", 0, 64, UINT64_MAX, nullptr},
      {"0xffffffffffffffff", 0, 64, UINT64_MAX, nullptr},
      {"18446744073709551616", 0, 64, 0, &ErrRange},
      {"4294967295", 0, 32, UINT32_MAX, nullptr},
      {"4294967296", 0, 32, 0, &ErrRange},
      {"65535", 10, 16, 65535, nullptr},
      {"65536", 10, 16, 0, &ErrRange},
      {"1", 10, 1, 1, nullptr},
      {"2", 10, 1, 0, &ErrRange},
      {"+1", 0, 64, 0, &ErrSyntax},
      {"-1", 0, 64, 0, &ErrSyntax},
      {"", 10, 16, 0, &ErrSyntax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<uint64_t> r = ParseUint(c.text, c.base, c.bits);
    if (c.err == nullptr) {
      ASSERT_THAT(r, errors::IsOk());
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_THAT(r, HasError(*c.err));
    }
  }
}

// The message repeats the text as it was given, sign included, and its ending tells the two kinds
// of failure apart.
TEST(ParseIntTest, ErrorTextQuotesTheInput) {
  EXPECT_THAT(ParseInt("1e10", 0, 64), ErrorText("parsing \"1e10\": invalid syntax"));
  EXPECT_THAT(ParseInt("-9223372036854775809", 0, 64),
              ErrorText("parsing \"-9223372036854775809\": value out of range"));
  EXPECT_THAT(ParseUint("65536", 10, 16), ErrorText("parsing \"65536\": value out of range"));
}

TEST(ParseBoolTest, Grammar) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    SCOPED_TRACE(t);
    Result<bool> r = ParseBool(t);
    ASSERT_THAT(r, errors::IsOk());
    EXPECT_TRUE(*r);
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    SCOPED_TRACE(f);
    Result<bool> r = ParseBool(f);
    ASSERT_THAT(r, errors::IsOk());
    EXPECT_FALSE(*r);
  }
  // Case is not folded: a word passes in lower case, in capitals or with a capital first letter,
  // so "tRUE" fails. Surrounding space is not trimmed either.
  for (const char* bad : {"", "yes", "tRUE", "2", " true", "on"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(ParseBool(bad), HasError(ErrSyntax));
  }
}

}  // namespace
}  // namespace vorla::cli
