// JSON string literals: the one escaper for every JSON (and JSON-like) text the system writes.
#ifndef VORLA_PLATFORM_ENCODING_JSON_STRING_H_
#define VORLA_PLATFORM_ENCODING_JSON_STRING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorla::encoding {

// What AppendJsonString escapes beyond what every JSON string needs.
enum JsonEscape : uint32_t {
  kJsonEscapeMinimal = 0,
  kJsonEscapeHtml = 1u << 0,            // <, > and & as \u003c, \u003e, \u0026
  kJsonEscapeLineSeparators = 1u << 1,  // U+2028 and U+2029 (line ends in JavaScript)
  kJsonEscapeAll = kJsonEscapeHtml | kJsonEscapeLineSeparators,
};

namespace internal {
// The escaper for each choice; AppendJsonString picks one, at compile time where `escape` is
// a constant.
template <bool Html, bool LineSeparators>
void appendJsonString(std::string& out, std::string_view s);
extern template void appendJsonString<false, false>(std::string&, std::string_view);
extern template void appendJsonString<false, true>(std::string&, std::string_view);
extern template void appendJsonString<true, false>(std::string&, std::string_view);
extern template void appendJsonString<true, true>(std::string&, std::string_view);
}  // namespace internal

// AppendJsonString appends `s` to `out` as a double-quoted JSON string. `"` and `\` are
// escaped with a backslash; line feed, carriage return and tab as \n, \r, \t; other bytes
// below 0x20 as \u00XX (lower-case hex); each byte that is not part of well-formed UTF-8 as
// \ufffd; and what `escape` adds. Everything else stands as it is.
inline void AppendJsonString(std::string& out, std::string_view s, uint32_t escape) {
  switch (escape & kJsonEscapeAll) {
    case kJsonEscapeAll:
      return internal::appendJsonString<true, true>(out, s);
    case kJsonEscapeHtml:
      return internal::appendJsonString<true, false>(out, s);
    case kJsonEscapeLineSeparators:
      return internal::appendJsonString<false, true>(out, s);
    default:
      return internal::appendJsonString<false, false>(out, s);
  }
}

// JsonPlainText tells whether `s` is written between the quotes exactly as it stands under
// every choice of `escape` (for texts known when compiling, such as field names).
constexpr bool JsonPlainText(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      return false;
    }
  }
  return true;
}

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_JSON_STRING_H_
