#include "platform/encoding/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vorla::encoding {
namespace {

struct WidthCase {
  std::string in;
  size_t want;
};

const WidthCase kWidthCases[] = {
    {"a", 1},
    {std::string(1, '\0'), 1},
    {"\x7f", 1},
    {"\xC2\x80", 2},
    {"\xDF\xBF", 2},
    {"\xC0\x80", 0},  // overlong NUL
    {"\xC1\xBF", 0},  // overlong
    {"\xC3"
     "A",
     0},  // not a continuation byte
    {"\xE0\xA0\x80", 3},
    {"\xE0\x9F\xBF", 0},  // overlong
    {"\xED\x9F\xBF", 3},
    {"\xED\xA0\x80", 0},  // surrogate
    {"\xEF\xBF\xBF", 3},
    {"\xE2\x82", 0},  // cut short
    {"\xE2\x82"
     "A",
     0},
    {"\xF0\x90\x80\x80", 4},
    {"\xF0\x8F\xBF\xBF", 0},  // overlong
    {"\xF4\x8F\xBF\xBF", 4},
    {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
    {"\xF5\x80\x80\x80", 0},
    {"\xF0\x9F\x98", 0},  // cut short
    {"\xF0\x9F\x98"
     "A",
     0},
    {"\x80", 0},  // a lone continuation byte
    {"\xFF", 0},
};

TEST(Utf8Test, WidthOfTheFirstSequence) {
  for (const WidthCase& c : kWidthCases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(Utf8Width(c.in, 0), c.want);
  }
}

TEST(Utf8Test, ValidAtEveryPositionOfALongText) {
  // Runs of ASCII are passed eight bytes at a time: put each sequence at every offset.
  for (const WidthCase& c : kWidthCases) {
    const bool valid = c.want == c.in.size();
    for (size_t at = 0; at < 20; ++at) {
      SCOPED_TRACE(testing::PrintToString(c.in) + " at " + std::to_string(at));
      EXPECT_EQ(ValidUtf8(std::string(at, 'a') + c.in + std::string(20 - at, 'b')), valid);
      EXPECT_EQ(ValidUtf8(std::string(at, 'a') + c.in), valid);
    }
  }
  EXPECT_TRUE(ValidUtf8(""));
}

TEST(Utf8Test, AppendsEachCodePoint) {
  // The edges of each width.
  const std::pair<char32_t, std::string> cases[] = {
      {0x0, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, want] : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    std::string out = "x";
    AppendUtf8(out, c);
    EXPECT_EQ(out, "x" + want);
  }
  // Every code point makes one well-formed sequence, and no two make the same.
  std::string previous;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) {
      c = 0xE000;
    }
    std::string out;
    AppendUtf8(out, c);
    ASSERT_EQ(Utf8Width(out, 0), out.size()) << static_cast<uint32_t>(c);
    ASSERT_TRUE(c == 0 || previous.size() < out.size() || previous < out)
        << static_cast<uint32_t>(c);
    previous = out;
  }
}

}  // namespace
}  // namespace vorla::encoding
