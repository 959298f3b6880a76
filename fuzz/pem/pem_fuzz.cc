// PEM reading: a block found re-marshals to a text that reads back as the same block with
// nothing after it; the strict reader agrees with the block reader.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/pem/pem.h"
#include "fuzz/property.h"

namespace {

using vorla::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla::pem;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto d = Decode(text);
  if (!d) {
    Require(!Unmarshal("X", text).ok() &&
            Unmarshal("X", text).error() == vorla::Error(internal::errNilPEM));
    return 0;
  }
  Require(d->rest.data() >= text.data() && d->rest.data() + d->rest.size() == text.data() + size);
  Require(d->block.Type.find('\n') == std::string::npos);

  const auto strict = Unmarshal(d->block.Type, text);
  if (d->rest.empty()) {
    Require(strict.ok() && *strict == d->block.Bytes);
  } else {
    Require(!strict.ok() && strict.error() == vorla::Error(internal::errTrailingGarbage));
  }

  // A type with a colon and no data makes the closing line read as a header line.
  if (d->block.Bytes.empty() && d->block.Type.find(':') != std::string::npos) {
    return 0;
  }
  const std::string again = Marshal(d->block.Type, d->block.Bytes);
  const auto e = Decode(again);
  Require(e.has_value() && e->rest.empty() && e->block.Type == d->block.Type &&
          e->block.Bytes == d->block.Bytes && e->block.Headers.empty());
  return 0;
}
