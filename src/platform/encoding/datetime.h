// Date-and-time texts: RFC 3339 timestamps and the zone-less form some services write in UTC.
#ifndef VORLA_PLATFORM_ENCODING_DATETIME_H_
#define VORLA_PLATFORM_ENCODING_DATETIME_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::encoding {

// DateTime is an instant: whole seconds since 1970-01-01T00:00:00Z and the nanoseconds after.
struct DateTime {
  std::chrono::sys_seconds Seconds{};
  uint32_t Nanos = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// ParseDateTime reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1 to 9 digits after a
// ".", and no zone: the time is UTC. Calendar fields are range-checked (no leap second).
// Failures read `parsing time "<text>": <reason>`.
Result<DateTime> ParseDateTime(std::string_view text);

// ParseRFC3339 reads the same form followed by a zone, "Z" or "+HH:MM" / "-HH:MM", and fails
// as ParseDateTime does.
Result<DateTime> ParseRFC3339(std::string_view text);

// FormatRFC3339 writes `t` in UTC as "YYYY-MM-DDTHH:MM:SSZ", the year in four digits or more
// (a year before 0 with a "-").
std::string FormatRFC3339(std::chrono::sys_seconds t);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_DATETIME_H_
