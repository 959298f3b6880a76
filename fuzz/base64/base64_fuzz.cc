// Base64: any bytes encode to a text that decodes to them again. Whatever text decodes
// re-encodes to itself except for its line breaks and the unused low bits of its last data
// character, which the encoder writes as zeros. Whatever fails reports an offset within the
// text: before its end at a character that is not a line break, or at its end only when a
// text of nothing but alphabet characters, fill and line breaks stops inside a group of four.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "platform/encoding/base64.h"

namespace {

using vorla::fuzz::Require;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isBreak(char c) { return c == '\n' || c == '\r'; }

bool isBase64Text(char c) { return kAlphabet.find(c) != kAlphabet.npos || c == '=' || isBreak(c); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla::encoding;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const uint8_t> raw(data, size);

  const auto back = Base64Decode(Base64Encode(raw));
  Require(back.ok() && std::equal(back->begin(), back->end(), raw.begin(), raw.end()));

  const auto decoded = Base64Decode(text);
  if (!decoded.ok()) {
    constexpr std::string_view kPrefix = "illegal base64 data at input byte ";
    const std::string msg = decoded.error().Message();
    Require(msg.starts_with(kPrefix));
    const size_t offset = std::stoull(msg.substr(kPrefix.size()));
    Require(offset <= size);
    Require(offset == size || !isBreak(text[offset]));
    // Only a text of alphabet characters, fill and line breaks that stops inside a group of
    // four is reported at its end; any other character is reported where it stands.
    Require(offset < size || (std::all_of(text.begin(), text.end(), isBase64Text) &&
                              (size - std::count_if(text.begin(), text.end(), isBreak)) % 4 != 0));
    return 0;
  }

  uint8_t small[5];
  const auto n = Base64DecodeTo(text, small);
  Require(n.ok() && *n == decoded->size());
  Require(std::equal(small, small + std::min<size_t>(*n, sizeof(small)), decoded->begin()));

  const std::string again = Base64Encode(*decoded);
  const auto twice = Base64Decode(again);
  Require(twice.ok() && *twice == *decoded);

  std::string stripped;
  for (const char c : text) {
    if (!isBreak(c)) {
      stripped += c;
    }
  }
  Require(stripped.size() == again.size());
  // The last data character of a text for 3n+1 bytes carries 4 unused bits, for 3n+2 bytes 2.
  const size_t last = again.find_last_not_of('=');
  const uint8_t unused = decoded->size() % 3 == 1 ? 0x0f : decoded->size() % 3 == 2 ? 0x03 : 0;
  for (size_t i = 0; i < again.size(); ++i) {
    if (i != last) {
      Require(stripped[i] == again[i]);
      continue;
    }
    const size_t given = kAlphabet.find(stripped[i]), written = kAlphabet.find(again[i]);
    Require(given != kAlphabet.npos && written != kAlphabet.npos && (written & unused) == 0 &&
            (given & ~size_t{unused}) == written);
  }
  return 0;
}
