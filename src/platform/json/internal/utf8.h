// UTF-8 well-formedness, shared by the writer and the reader. Internal to platform/json.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_UTF8_H_
#define VORLA_PLATFORM_JSON_INTERNAL_UTF8_H_

#include <cstddef>

namespace vorla::json::internal {

constexpr bool utf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// utf8Width is the length of the well-formed UTF-8 sequence at the start of `p`, which holds
// `avail` > 0 bytes (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or
// 0 when the first byte does not start one.
constexpr size_t utf8Width(const unsigned char* p, size_t avail) {
  unsigned char c = p[0];
  if (c < 0x80) {
    return 1;
  }
  if (c < 0xC2) {
    return 0;
  }
  if (c < 0xE0) {
    return avail >= 2 && utf8Continuation(p[1]) ? 2 : 0;
  }
  if (c < 0xF0) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return avail >= 3 && p[1] >= lo && p[1] <= hi && utf8Continuation(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return avail >= 4 && p[1] >= lo && p[1] <= hi && utf8Continuation(p[2]) &&
                   utf8Continuation(p[3])
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_UTF8_H_
