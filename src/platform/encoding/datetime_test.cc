/*
 * Table tests for the two parsers and the formatter. One set of texts without a zone drives both
 * parsers, with "Z" appended to the good ones for RFC 3339, and each parser then gets cases for
 * its own treatment of zones. The formatter is checked against fixed texts, and its output is
 * parsed back where the parser can read it.
 */
#include "platform/encoding/datetime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/matchers.h"

namespace vorla::encoding {
namespace {

using errors::ErrorText;
using errors::IsOk;

struct Good {
  std::string_view text;
  int64_t seconds;  // since 1970-01-01T00:00:00Z
  uint32_t nanos;
};

// The reason is only the end of the message; expectBad builds the rest from the text.
struct Bad {
  std::string_view text;
  std::string_view reason;
};

// The parser is passed as a function pointer so that one table serves both. A failed ASSERT_THAT
// leaves only this helper, so the caller's loop goes on to the next case.
void expectGood(Result<DateTime> (*parse)(std::string_view), const Good& c) {
  SCOPED_TRACE(c.text);
  Result<DateTime> t = parse(c.text);
  ASSERT_THAT(t, IsOk());
  EXPECT_EQ(t->Seconds.time_since_epoch().count(), c.seconds);
  EXPECT_EQ(t->Nanos, c.nanos);
}

void expectBad(Result<DateTime> (*parse)(std::string_view), const Bad& c) {
  SCOPED_TRACE(c.text);
  EXPECT_THAT(parse(c.text),
              ErrorText("parsing time \"" + std::string(c.text) + "\": " + std::string(c.reason)));
}

// Cases both forms share; the zoned form gets "Z" appended.
const Good kGoodCommon[] = {
    {"1970-01-01T00:00:00", 0, 0},
    {"2019-11-16T17:23:27", 1573925007, 0},
    {"2019-11-16T17:23:27.854380", 1573925007, 854380000},
    {"2018-08-24T00:15:38.1", 1535069738, 100000000},
    {"2018-08-24T00:15:38.123456789", 1535069738, 123456789},
    {"2024-02-29T23:59:59", 1709251199, 0},
    {"1969-12-31T23:59:59", -1, 0},
    {"0000-01-01T00:00:00", -62167219200, 0},
};
// Each text breaks one rule. "+019" shows that a sign is not taken as a digit, and 2023-02-29 that
// the day is checked against the actual month and year.
const Bad kBadCommon[] = {
    {"", "malformed"},
    {"2019-11-16", "malformed"},
    {"2019-11-16 17:23:27", "malformed"},
    {"2019-11-16t17:23:27", "malformed"},
    {"19-11-16T17:23:27", "malformed"},
    {"2019-1-16T17:23:27", "malformed"},
    {"2019-11-16T7:23:27", "malformed"},
    {"2019-11-16T17:23:2x", "malformed"},
    {"+019-11-16T17:23:27", "malformed"},
    {"2019-00-16T17:23:27", "month out of range"},
    {"2019-13-16T17:23:27", "month out of range"},
    {"2019-11-00T17:23:27", "day out of range"},
    {"2019-11-31T17:23:27", "day out of range"},
    {"2023-02-29T17:23:27", "day out of range"},
    {"2019-11-16T24:00:00", "hour out of range"},
    {"2019-11-16T17:60:27", "minute out of range"},
    {"2019-11-16T17:23:60", "second out of range"},
    {"2019-11-16T17:23:27.", "malformed fraction"},
    {"2019-11-16T17:23:27.1234567890", "malformed fraction"},
};

TEST(ParseDateTimeTest, ZoneLessUtc) {
  for (const Good& c : kGoodCommon) {
    expectGood(ParseDateTime, c);
  }
  for (const Bad& c : kBadCommon) {
    expectBad(ParseDateTime, c);
  }
  // Without a zone the parser stops after the seconds or fraction, so a zone is reported as
  // left-over text, as is a comma used for the decimal point.
  const Bad zoned[] = {
      {"2019-11-16T17:23:27Z", "extra text after the time"},
      {"2019-11-16T17:23:27.5+00:00", "extra text after the time"},
      {"2019-11-16T17:23:27,5", "extra text after the time"},
  };
  for (const Bad& c : zoned) {
    expectBad(ParseDateTime, c);
  }
}

TEST(ParseRFC3339Test, WithZone) {
  for (const Good& c : kGoodCommon) {
    // The case holds only a view, so this string has to live until expectGood returns.
    const std::string zoned = std::string(c.text) + "Z";
    expectGood(ParseRFC3339, {zoned, c.seconds, c.nanos});
  }
  for (const Bad& c : kBadCommon) {
    // These go in with no zone added and must still say "malformed", not "missing zone", because
    // the layout is checked first.
    if (c.reason == "malformed") {
      expectBad(ParseRFC3339, c);
    }
  }
  // The offset is taken away and the fraction kept: 12:53:27.5-04:30 is 17:23:27.5 UTC.
  const Good offsets[] = {
      {"2019-11-16T18:23:27+01:00", 1573925007, 0},
      {"2019-11-16T12:53:27.5-04:30", 1573925007, 500000000},
      {"2019-11-16T17:23:27-00:00", 1573925007, 0},
  };
  for (const Good& c : offsets) {
    expectGood(ParseRFC3339, c);
  }
  // A sign commits the parser to a numeric zone, so "+01" is malformed, while a lower-case "z"
  // counts as no zone.
  const Bad bad[] = {
      {"2019-11-16T17:23:27", "missing zone"},
      {"2019-11-16T17:23:27z", "missing zone"},
      {"2019-11-16T17:23:27+01", "malformed zone"},
      {"2019-11-16T17:23:27+0100", "malformed zone"},
      {"2019-11-16T17:23:27+24:00", "zone offset out of range"},
      {"2019-11-16T17:23:27+01:60", "zone offset out of range"},
      {"2019-11-16T17:23:27ZZ", "extra text after the time"},
      {"2019-11-16T17:23:27+01:00 ", "extra text after the time"},
  };
  for (const Bad& c : bad) {
    expectBad(ParseRFC3339, c);
  }
}

TEST(FormatRFC3339Test, UtcInWholeSeconds) {
  struct Case {
    int64_t seconds;
    const char* want;
  } const kCases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1573925007, "2019-11-16T17:23:27Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-62167219200, "0000-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
  };
  for (const Case& c : kCases) {
    const std::chrono::sys_seconds t{std::chrono::seconds(c.seconds)};
    EXPECT_EQ(FormatRFC3339(t), c.want);
    // The bound is the start of year 0. Earlier years are written with a leading "-", which the
    // parser rejects because it wants four digits there.
    if (c.seconds >= -62167219200) {
      Result<DateTime> back = ParseRFC3339(c.want);
      ASSERT_TRUE(back.ok()) << c.want;
      EXPECT_EQ(back->Seconds, t);
    }
  }
}

}  // namespace
}  // namespace vorla::encoding
