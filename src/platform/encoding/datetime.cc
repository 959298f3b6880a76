/*
 * Both parsers share one scanner: the first 19 characters are read at fixed offsets, then a moving
 * position consumes the optional fraction and, for RFC 3339, the zone, and must finish at the end
 * of the text. Layout is checked before field ranges, and those before fraction and zone, so the
 * first check to fail decides the reason. Formatting turns whole seconds back into UTC calendar
 * fields.
 */
#include "platform/encoding/datetime.h"

#include <cstdio>
#include <string>

#include "platform/encoding/quote.h"

namespace vorla::encoding {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// digits reads exactly `n` decimal digits at `pos`, or -1.
int digits(std::string_view s, size_t pos, size_t n) {
  // Returning -1 for a short text lets parse ask for every field before it has checked the size.
  if (pos + n > s.size()) {
    return -1;
  }
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      return -1;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

Error fail(std::string_view text, std::string_view reason) {
  return errors::New("parsing time " + Quote(text) + ": " + std::string(reason));
}

// parse reads the date, time and fraction; with `zoned` a zone must follow, else nothing.
Result<DateTime> parse(std::string_view s, bool zoned) {
  const int y = digits(s, 0, 4);
  const int mo = digits(s, 5, 2);
  const int d = digits(s, 8, 2);
  const int h = digits(s, 11, 2);
  const int mi = digits(s, 14, 2);
  const int sec = digits(s, 17, 2);
  // The size test must stay first, since the separators are indexed directly.
  if (s.size() < 19 || y < 0 || s[4] != '-' || mo < 0 || s[7] != '-' || d < 0 || s[10] != 'T' ||
      h < 0 || s[13] != ':' || mi < 0 || s[16] != ':' || sec < 0) {
    return fail(s, "malformed");
  }
  if (mo < 1 || mo > 12) {
    return fail(s, "month out of range");
  }
  const std::chrono::year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                                         day(static_cast<unsigned>(d))};
  if (!date.ok()) {
    return fail(s, "day out of range");
  }
  if (h > 23) {
    return fail(s, "hour out of range");
  }
  if (mi > 59) {
    return fail(s, "minute out of range");
  }
  if (sec > 59) {
    return fail(s, "second out of range");
  }
  size_t pos = 19;
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t n = 0;
    // A tenth digit is consumed but not accumulated: it only makes n fail the limit, and nanos
    // stays below 1000000000.
    for (++pos; pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 10; ++pos, ++n) {
      if (n < 9) {
        nanos = nanos * 10 + static_cast<uint32_t>(s[pos] - '0');
      }
    }
    if (n == 0 || n > 9) {
      return fail(s, "malformed fraction");
    }
    // Scales to nanoseconds: ".5" leaves 5 with n = 1, and eight multiplications make 500000000.
    for (; n < 9; ++n) {
      nanos *= 10;
    }
  }
  std::chrono::seconds offset{0};
  if (zoned) {
    if (pos < s.size() && s[pos] == 'Z') {
      ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      const int oh = digits(s, pos + 1, 2);
      const int om = digits(s, pos + 4, 2);
      if (oh < 0 || pos + 3 >= s.size() || s[pos + 3] != ':' || om < 0) {
        return fail(s, "malformed zone");
      }
      if (oh > 23 || om > 59) {
        return fail(s, "zone offset out of range");
      }
      offset = std::chrono::hours(oh) + std::chrono::minutes(om);
      if (s[pos] == '-') {
        offset = -offset;
      }
      pos += 6;
    } else {
      return fail(s, "missing zone");
    }
  }
  if (pos != s.size()) {
    return fail(s, "extra text after the time");
  }
  DateTime t;
  // A zone ahead of UTC has a positive offset, so it is subtracted: 18:23:27+01:00 is 17:23:27
  // UTC.
  t.Seconds = std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(mi) +
              std::chrono::seconds(sec) - offset;
  t.Nanos = nanos;
  return t;
}

}  // namespace

Result<DateTime> ParseDateTime(std::string_view text) { return parse(text, false); }

Result<DateTime> ParseRFC3339(std::string_view text) { return parse(text, true); }

std::string FormatRFC3339(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: -1 gives the
  // previous day at 23:59:59.
  const sys_days day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(t - day);
  const int y = static_cast<int>(ymd.year());
  char buf[48];
  // The sign is written apart because %04d counts it in the width and would print year -1 as
  // "-001".
  std::snprintf(buf, sizeof buf, "%s%04d-%02u-%02uT%02d:%02d:%02dZ", y < 0 ? "-" : "",
                y < 0 ? -y : y, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return buf;
}

}  // namespace vorla::encoding
