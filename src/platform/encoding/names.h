// Names: the text names of a type's values (an enumeration, a small code) as one table, read
// both ways, so that a name and its value are written down once.
#ifndef VORLA_PLATFORM_ENCODING_NAMES_H_
#define VORLA_PLATFORM_ENCODING_NAMES_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/encoding/ascii.h"

namespace vorla::encoding {

template <class V>
struct Named {
  V value;
  std::string_view name;
};

// NameOf is the name of `v`, or nothing when the table has none.
template <class V, size_t N>
constexpr std::optional<std::string_view> NameOf(const std::array<Named<V>, N>& names, V v) {
  for (const Named<V>& n : names) {
    if (n.value == v) {
      return n.name;
    }
  }
  return std::nullopt;
}

enum class NameCase { kExact, kFoldASCII };

// ValueOf is the value named `text` (with the letters A to Z equal to a to z under
// kFoldASCII), or nothing when no name matches.
template <class V, size_t N>
std::optional<V> ValueOf(const std::array<Named<V>, N>& names, std::string_view text,
                         NameCase c = NameCase::kExact) {
  for (const Named<V>& n : names) {
    if (c == NameCase::kExact ? n.name == text : EqualFoldASCII(n.name, text)) {
      return n.value;
    }
  }
  return std::nullopt;
}

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_NAMES_H_
