/*
 * Decodes a query component in one pass, copying bytes and replacing escapes, and stops at the
 * first malformed escape.
 */
#include "platform/encoding/url.h"

#include <algorithm>

#include "platform/encoding/hex.h"
#include "platform/encoding/quote.h"

namespace vorla::encoding {

Result<std::string> QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      // A missing digit counts as -1, just like a wrong one, so a "%" near the end never reads
      // past the text.
      const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return errors::New("invalid URL escape " +
                           Quote(text.substr(i, std::min<size_t>(3, text.size() - i))));
      }
      out.push_back(static_cast<char>(hi << 4 | lo));
      // Skips the two digits; the loop's own increment passes the "%".
      i += 2;
    }
  }
  return out;
}

}  // namespace vorla::encoding
