#include "platform/encoding/quote.h"

#include <gtest/gtest.h>

namespace vorla::encoding {
namespace {

TEST(QuoteTest, EscapesLikeGoQuoting) {
  struct Case {
    std::string in;
    const char* want;
  } const kCases[] = {
      {"", R"("")"},
      {"staking_genesis", R"("staking_genesis")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

// A name is left as it is unless it could drive a terminal or break the line; then it is
// written as Quote writes it.
TEST(QuoteTest, QuoteUnprintableLeavesOrdinaryNamesAlone) {
  struct Case {
    std::string in;
    std::string want;
  } const kCases[] = {
      {"", ""},
      {"entity-0001", "entity-0001"},
      {"with blanks, \"quotes\" and \\", "with blanks, \"quotes\" and \\"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\xa0no-break space", "\xc2\xa0no-break space"},  // U+00A0, just past the C1 controls
      {"e\x1b[2J\x1b[31mX", R"("e\x1b[2J\x1b[31mX")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"tab\t", R"("tab\t")"},
      {"del\x7f", R"("del\x7f")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"csi\xc2\x9b", R"("csi\u009b")"},  // the one-byte-wide escape introducer, as UTF-8
      {"latin1-caf\xe9", R"("latin1-caf\xe9")"},
      {"cut\xe2\x82", R"("cut\xe2\x82")"},
      {"a\"b\x01", R"("a\"b\x01")"},  // once quoted, the quote is escaped too
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(QuoteUnprintable(c.in), c.want);
    EXPECT_EQ(Printable(c.in), c.want == c.in);
  }
}

}  // namespace
}  // namespace vorla::encoding
