/*
 * Looks up a small colour table in both directions, by value and by text, and checks the ASCII
 * case folding that the text lookup relies on.
 */
#include "platform/encoding/names.h"

#include <gtest/gtest.h>

#include <array>

namespace vorla::encoding {
namespace {

// kBlue is left out of the table below on purpose, to give the lookup a value without a name.
enum class Color { kRed = 1, kGreen = 2, kBlue = 4 };

// The mixed case of "Green" shows that names come back as written and that folding applies to both
// sides.
constexpr std::array<Named<Color>, 2> kColorNames = {{
    {Color::kRed, "red"},
    {Color::kGreen, "Green"},
}};

TEST(NamesTest, NameOfFindsTheNameOrNothing) {
  static_assert(NameOf(kColorNames, Color::kGreen) == "Green");
  EXPECT_EQ(NameOf(kColorNames, Color::kRed), "red");
  EXPECT_EQ(NameOf(kColorNames, Color::kBlue), std::nullopt);
}

TEST(NamesTest, ValueOfMatchesExactlyOrWithASCIILettersFolded) {
  struct Case {
    std::string_view text;
    NameCase c;
    std::optional<Color> want;
  } const cases[] = {
      {"red", NameCase::kExact, Color::kRed},       {"RED", NameCase::kExact, std::nullopt},
      {"RED", NameCase::kFoldASCII, Color::kRed},   {"gREEN", NameCase::kFoldASCII, Color::kGreen},
      {"gree", NameCase::kFoldASCII, std::nullopt}, {"", NameCase::kFoldASCII, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueOf(kColorNames, c.text, c.c), c.want) << c.text;
  }
}

TEST(NamesTest, EqualFoldASCIIFoldsOnlyLetters) {
  EXPECT_TRUE(EqualFoldASCII("Intel-SGX", "intel-sgx"));
  EXPECT_TRUE(EqualFoldASCII("", ""));
  EXPECT_FALSE(EqualFoldASCII("a", "ab"));
  // These pairs differ by the case bit, but are not letters.
  EXPECT_FALSE(EqualFoldASCII("@", "`"));
  // '[' is 0x5B and '{' is 0x7B, so folding by setting bit 0x20 without a letter check would
  // wrongly match them.
  EXPECT_FALSE(EqualFoldASCII("[", "{"));
  EXPECT_FALSE(EqualFoldASCII("\xc4", "\xe4"));
}

}  // namespace
}  // namespace vorla::encoding
