/*
 * Turns arbitrary bytes into a quoted literal that fits on one line, or leaves them alone when
 * they already print cleanly. Quoting walks the text one ASCII byte or one UTF-8 sequence at a
 * time, while the printable test decides whether that walk is needed at all.
 */
#include "platform/encoding/quote.h"

#include <cstddef>
#include <cstdint>

#include "platform/encoding/utf8.h"

namespace vorla::encoding {
namespace {

// Writes exactly two digits, so v has to fit in a byte: 0x1f with the prefix "\x" gives \x1f.
void appendHex(std::string& out, const char* prefix, uint32_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[(v >> 4) & 0xf];
  out += kHex[v & 0xf];
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  // Enough for a text without escapes; each escape makes the output longer than this.
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            appendHex(out, "\\x", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    const size_t n = Utf8Width(text, i);
    if (n == 0) {
      // Only the bad byte is consumed, so decoding resumes at the very next one: C0 AF becomes
      // \xc0\xaf.
      appendHex(out, "\\x", c);
      i++;
    } else if (c == 0xc2 && static_cast<uint8_t>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, the C1 controls: the second byte is the code point.
      appendHex(out, "\\u00", static_cast<uint8_t>(text[i + 1]));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

bool Printable(std::string_view text) {
  // Checking validity first means that a 0xc2 met in the loop is a lead byte with its continuation
  // behind it.
  if (!ValidUtf8(text)) {
    return false;
  }
  for (size_t i = 0; i < text.size(); i++) {
    const auto c = static_cast<uint8_t>(text[i]);
    // C0 controls, DEL, and the C1 controls U+0080 to U+009F (0xC2 0x80 to 0xC2 0x9F).
    if (c < 0x20 || c == 0x7f ||
        (c == 0xc2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xa0)) {
      return false;
    }
  }
  return true;
}

std::string QuoteUnprintable(std::string_view text) {
  // A single unprintable character causes the whole text to be quoted, so its ordinary quotes and
  // backslashes are then escaped too.
  return Printable(text) ? std::string(text) : Quote(text);
}

}  // namespace vorla::encoding
