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

// AppendJsonString appends `s` to `out` as a double-quoted JSON string. `"` and `\` are
// escaped with a backslash; line feed, carriage return and tab as \n, \r, \t; other bytes
// below 0x20 as \u00XX (lower-case hex); each byte that is not part of well-formed UTF-8 as
// \ufffd; and what `escape` adds. Everything else stands as it is.
void AppendJsonString(std::string& out, std::string_view s, uint32_t escape);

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
