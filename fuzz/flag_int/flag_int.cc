// Fuzzes the integer grammar of flag values. Properties: parsing never crashes; an accepted
// text keeps its value when its separators are dropped, its decimal form reads back to the
// same value, the 32-bit and unsigned parsers agree with the 64-bit one, and a flag given the
// text holds what the parser returned.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "platform/cli/text.h"
#include "platform/cli/value.h"
#include "platform/encoding/quote.h"

namespace {

using vorla::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<int64_t> r = cli::ParseInt(text, 0, 64);
  Result<int64_t> r32 = cli::ParseInt(text, 0, 32);
  Result<uint64_t> u = cli::ParseUint(text, 0, 64);
  (void)encoding::Quote(text);

  cli::IntValue<int64_t> flag(42);
  Status st = flag.Set(text);
  Require(st.ok() == r.ok());
  Require(flag.Get() == (r.ok() ? *r : 42));

  if (!r.ok()) {
    Require(errors::Is(r.error(), cli::ErrSyntax) || errors::Is(r.error(), cli::ErrRange));
    // A 32-bit parse cannot accept what the 64-bit one rejects.
    Require(!r32.ok());
    // Without a sign the signed parser reads the text as the unsigned one does.
    if (errors::Is(r.error(), cli::ErrSyntax) && !text.empty() && text[0] != '+' &&
        text[0] != '-') {
      Require(!u.ok() && errors::Is(u.error(), cli::ErrSyntax));
    }
    return 0;
  }
  int64_t v = *r;
  Require(r32.ok() == (v >= INT32_MIN && v <= INT32_MAX));
  if (r32.ok()) {
    Require(*r32 == v);
  }
  if (!text.empty() && text[0] != '+' && text[0] != '-') {
    Require(u.ok() && *u == static_cast<uint64_t>(v));
  }

  Result<int64_t> back = cli::ParseInt(std::to_string(v), 10, 64);
  Require(back.ok() && *back == v);

  std::string plain;
  for (char c : text) {
    if (c != '_') {
      plain += c;
    }
  }
  Result<int64_t> unseparated = cli::ParseInt(plain, 0, 64);
  Require(unseparated.ok() && *unseparated == v);
  return 0;
}
