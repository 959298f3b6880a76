// Base64 decoding: whatever decodes re-encodes to a text that decodes to the same bytes and
// differs from the input only in line breaks and the unused bits of the last character;
// whatever fails reports an offset within the text that is not a line break.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/encoding/base64.h"

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla::encoding;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const uint8_t> raw(data, size);

  const auto back = Base64Decode(Base64Encode(raw));
  check(back.ok() && std::equal(back->begin(), back->end(), raw.begin(), raw.end()));

  const auto decoded = Base64Decode(text);
  if (!decoded.ok()) {
    constexpr std::string_view kPrefix = "illegal base64 data at input byte ";
    const std::string msg = decoded.error().Message();
    check(msg.starts_with(kPrefix));
    const size_t offset = std::stoull(msg.substr(kPrefix.size()));
    check(offset <= size);
    check(offset == size || (text[offset] != '\n' && text[offset] != '\r'));
    return 0;
  }

  uint8_t small[5];
  const auto n = Base64DecodeTo(text, small);
  check(n.ok() && *n == decoded->size());
  check(std::equal(small, small + std::min<size_t>(*n, sizeof(small)), decoded->begin()));

  const std::string again = Base64Encode(*decoded);
  const auto twice = Base64Decode(again);
  check(twice.ok() && *twice == *decoded);

  std::string stripped;
  for (const char c : text) {
    if (c != '\n' && c != '\r') {
      stripped += c;
    }
  }
  check(stripped.size() == again.size());
  const size_t last = again.find_last_not_of('=');
  for (size_t i = 0; i < again.size(); ++i) {
    check(stripped[i] == again[i] || i == last);
  }
  return 0;
}
