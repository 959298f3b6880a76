/*
 * Validates UTF-8 with a fast path for ASCII, and encodes single code points as one to four bytes.
 */
#include "platform/encoding/utf8.h"

#include <cstring>
#include <string>

namespace vorla::encoding {

bool ValidUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    // Texts are mostly ASCII: pass eight bytes at a time while no high bit is set.
    if (n - i >= 8) {
      uint64_t w;
      // memcpy allows the load at any alignment.
      std::memcpy(&w, p + i, sizeof w);
      if ((w & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const size_t w = Utf8Width(p + i, n - i);
    if (w == 0) {
      return false;
    }
    i += w;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char b[4];
  size_t n;
  if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | c >> 6);
    n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | c >> 12);
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | c >> 18);
    n = 4;
  }
  for (size_t k = 1; k < n; ++k) {
    // Each continuation byte takes six bits, highest first: U+20AC has lead byte E2, then 82
    // (shift 6) and AC (shift 0).
    b[k] = static_cast<char>(0x80 | (c >> (6 * (n - 1 - k)) & 0x3F));
  }
  out.append(b, n);
}

}  // namespace vorla::encoding
