// UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF),
// the one rule every reader and writer of text in the system applies.
#ifndef VORLA_PLATFORM_ENCODING_UTF8_H_
#define VORLA_PLATFORM_ENCODING_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorla::encoding {

constexpr bool Utf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Utf8Width is the length of the well-formed UTF-8 sequence at the start of `p`, which holds
// `avail` > 0 bytes: 1 for ASCII, 2 to 4 for a longer sequence, 0 when the first byte does
// not start one. It is inline because the writers and readers call it for every non-ASCII
// character.
constexpr size_t Utf8Width(const unsigned char* p, size_t avail) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    return 1;
  }
  if (c < 0xC2) {
    return 0;
  }
  if (c < 0xE0) {
    return avail >= 2 && Utf8Continuation(p[1]) ? 2 : 0;
  }
  if (c < 0xF0) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // overlong below
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // surrogates above
    return avail >= 3 && p[1] >= lo && p[1] <= hi && Utf8Continuation(p[2]) ? 3 : 0;
  }
  if (c < 0xF5) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // overlong below
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
    return avail >= 4 && p[1] >= lo && p[1] <= hi && Utf8Continuation(p[2]) &&
                   Utf8Continuation(p[3])
               ? 4
               : 0;
  }
  return 0;
}

// Utf8Width at byte `i` of `s` (i < s.size()).
inline size_t Utf8Width(std::string_view s, size_t i) {
  return Utf8Width(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
}

// ValidUtf8 tells whether all of [p, p+n) is well-formed UTF-8.
bool ValidUtf8(const uint8_t* p, size_t n);
inline bool ValidUtf8(std::string_view s) {
  return ValidUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// AppendUtf8 appends the UTF-8 form of the code point `c` (at most U+10FFFF, not a
// surrogate) to `out`.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_UTF8_H_
