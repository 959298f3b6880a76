/*
 * ASCII case conversion done byte by byte, whatever the locale; the string forms return a changed
 * copy, and EqualFoldASCII folds as it compares, without copying.
 */
#include "platform/encoding/ascii.h"

namespace vorla::encoding {

std::string ToLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = ToLowerASCII(c);
  }
  return out;
}

std::string ToUpperASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // Equal sizes keep b[i] in range in the loop.
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); i++) {
    if (ToLowerASCII(a[i]) != ToLowerASCII(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace vorla::encoding
