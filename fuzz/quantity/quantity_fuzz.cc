// Quantity text: a text parses exactly when it matches the grammar (checked against an
// independent regular expression); what parses prints canonically and re-parses equal, and
// its binary form round-trips. Any bytes read as a binary form print back without their
// leading zeros.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "common/quantity/quantity.h"

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

const std::regex& grammar() {
  static const std::regex re(
      "[+-]?(0[xX](_?[0-9a-fA-F])+|0[bB](_?[01])+|0[oO](_?[0-7])+|0(_?[0-7])+|[1-9](_?[0-9])*|0)");
  return re;
}

void checkCanonical(const vorla::quantity::Quantity& q) {
  const std::string s = q.String();
  check(!s.empty() && s.find_first_not_of("0123456789") == std::string::npos);
  check(s == "0" || s[0] != '0');
  check(q.MarshalText() == s);
  vorla::quantity::Quantity again;
  check(again.UnmarshalText(s).ok() && again == q);
  vorla::quantity::Quantity fromBinary;
  check(fromBinary.UnmarshalBinary(q.MarshalBinary()).ok() && fromBinary == q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorla::quantity::Quantity;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Quantity b;
  check(b.UnmarshalBinary({data, size}).ok());
  size_t zeros = 0;
  while (zeros < size && data[zeros] == 0) {
    ++zeros;
  }
  const auto bin = b.MarshalBinary();
  check(std::equal(bin.begin(), bin.end(), data + zeros, data + size));
  checkCanonical(b);

  Quantity q;
  const vorla::Status st = q.UnmarshalText(text);
  if (st.ok()) {
    checkCanonical(q);
  } else {
    check(q.IsZero());
  }
  // The regular expression is slow on long texts; the short ones cover the grammar.
  if (size <= 128) {
    const bool matches = std::regex_match(text.begin(), text.end(), grammar());
    if (!matches) {
      check(!st.ok() && st.error().Message().starts_with("quantity: cannot parse \""));
    } else if (text[0] == '-') {
      check(st.ok() ? q.IsZero() : st.error() == vorla::Error(vorla::quantity::ErrInvalidQuantity));
    } else {
      check(st.ok());
    }
  }
  return 0;
}
