#include "platform/encoding/utf8.h"

#include <cstring>

namespace vorla::encoding {

bool ValidUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    // Texts are mostly ASCII: pass eight bytes at a time while no high bit is set.
    if (n - i >= 8) {
      uint64_t w;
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

}  // namespace vorla::encoding
