/*
 * Writes JSON string literals by copying unescaped runs whole and interrupting them only for bytes
 * that need an escape. A test on eight bytes at once skips plain ASCII quickly; whatever it
 * refuses goes through a per-byte table or, from 0x80 up, through the UTF-8 width check. The
 * template flags fix the optional escapes at compile time, so each of the four instances carries
 * only the tests it needs.
 */
#include "platform/encoding/json_string.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/encoding/utf8.h"

namespace vorla::encoding {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// kPlain<Html> marks the ASCII bytes written as they stand inside a string.
template <bool Html>
constexpr auto kPlain = [] {
  std::array<bool, 128> t{};
  // Starting at 0x20 leaves the control characters false, while DEL (0x7f) counts as plain.
  for (int c = 0x20; c < 0x80; ++c) {
    t[c] = c != '"' && c != '\\' && !(Html && (c == '<' || c == '>' || c == '&'));
  }
  return t;
}();

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// hasByte tells whether any byte of `w` equals `b` (the classic zero-byte test on w ^ b).
constexpr uint64_t hasByte(uint64_t w, uint8_t b) {
  uint64_t x = w ^ (kOnes * b);
  // A zero byte of x borrows and gets its high bit set, and ~x drops bytes that had that bit
  // already. The borrow can also mark a 0x01 byte above a real match, so the result is only good
  // for a zero or nonzero test, not for locating the byte.
  return (x - kOnes) & ~x & kHighs;
}

// plainWord tells whether all eight bytes at `p` are written as they stand.
template <bool Html>
bool plainWord(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // The terms catch bytes from 0x80 up, bytes below 0x20 (0x1f - 0x20 wraps to 0xff, 0x20 - 0x20
  // gives 0), the quote and the backslash.
  uint64_t special =
      (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | hasByte(w, '"') | hasByte(w, '\\');
  if constexpr (Html) {
    special |= hasByte(w, '<') | hasByte(w, '>') | hasByte(w, '&');
  }
  return special == 0;
}

}  // namespace

namespace internal {

template <bool Html, bool LineSeparators>
void appendJsonString(std::string& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  out.push_back('"');
  size_t start = 0;
  size_t i = 0;
  // Bytes from start up to i are accepted but not yet copied. Each escape must flush them first
  // and then move start past the input it replaced.
  auto flush = [&] { out.append(s.data() + start, i - start); };
  while (i < n) {
    if (n - i >= 8 && plainWord<Html>(p + i)) {
      i += 8;
      continue;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (kPlain<Html>[c]) {
        ++i;
        continue;
      }
      flush();
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      start = ++i;
      continue;
    }
    const size_t w = Utf8Width(p + i, n - i);
    if (w == 0) {
      flush();
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    if constexpr (LineSeparators) {
      // Reading two bytes ahead stays in bounds because a nonzero width for lead byte 0xE2 means a
      // complete three-byte sequence.
      if (c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
        flush();
        out.append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
        start = i += 3;
        continue;
      }
    }
    i += w;
  }
  flush();
  out.push_back('"');
}

// The header declares these instances extern, so they must be instantiated here, where the body
// is, for callers to link.
template void appendJsonString<false, false>(std::string&, std::string_view);
template void appendJsonString<false, true>(std::string&, std::string_view);
template void appendJsonString<true, false>(std::string&, std::string_view);
template void appendJsonString<true, true>(std::string&, std::string_view);

}  // namespace internal
}  // namespace vorla::encoding
