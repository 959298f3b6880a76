// ASCII letter case.
#ifndef VORLA_PLATFORM_ENCODING_ASCII_H_
#define VORLA_PLATFORM_ENCODING_ASCII_H_

#include <string>
#include <string_view>

namespace vorla::encoding {

// ToLowerASCII is `c` made lower case when it is one of the letters A to Z.
inline char ToLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// ToLowerASCII is `text` with the letters A to Z made lower case; other bytes stay.
std::string ToLowerASCII(std::string_view text);
// ToUpperASCII is `text` with the letters a to z made upper case; other bytes stay.
std::string ToUpperASCII(std::string_view text);
// EqualFoldASCII reports whether `a` and `b` are equal once both are made lower case so.
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_ASCII_H_
