// Quantity text: a text parses exactly when it matches the grammar (checked against an
// independent regular expression); what parses prints canonically and re-parses equal, and
// its binary form round-trips. Any bytes read as a binary form print back without their
// leading zeros. Arithmetic is checked against GMP's own calls: the input split in two is
// read as two big-endian numbers, and Add, Sub, SubUpTo, Mul, Quo, Cmp and Move must give
// what mpz_add, mpz_sub, mpz_mul, mpz_tdiv_q and mpz_cmp give, failing exactly where a result
// would be negative or a divisor zero, and then changing nothing.
#include <algorithm>
#include <cstdint>
#include <regex>
#include <span>
#include <string>
#include <string_view>

#include "common/quantity/quantity.h"
#include "fuzz/mpz.h"
#include "fuzz/property.h"

namespace {

using vorla::fuzz::Require;

const std::regex& grammar() {
  static const std::regex re(
      "[+-]?(0[xX](_?[0-9a-fA-F])+|0[bB](_?[01])+|0[oO](_?[0-7])+|0(_?[0-7])+|[1-9](_?[0-9])*|0)");
  return re;
}

void checkCanonical(const vorla::quantity::Quantity& q) {
  const std::string s = q.String();
  Require(!s.empty() && s.find_first_not_of("0123456789") == std::string::npos);
  Require(s == "0" || s[0] != '0');
  Require(q.MarshalText() == s);
  vorla::quantity::Quantity again;
  Require(again.UnmarshalText(s).ok() && again == q);
  vorla::quantity::Quantity fromBinary;
  Require(fromBinary.UnmarshalBinary(q.MarshalBinary()).ok() && fromBinary == q);
}

void checkArithmetic(std::span<const uint8_t> in) {
  using vorla::quantity::Quantity;
  const size_t split = in[0] % in.size();
  const std::span<const uint8_t> ra = in.subspan(1, split), rb = in.subspan(1 + split);
  const vorla::fuzz::Mpz a(ra), b(rb);
  Quantity qa, qb;
  Require(qa.UnmarshalBinary(ra).ok() && qb.UnmarshalBinary(rb).ok());
  Require(a.Is(qa) && b.Is(qb));
  const int cmp = mpz_cmp(a.get(), b.get());
  Require(qa.Cmp(qb) == (cmp > 0) - (cmp < 0));

  vorla::fuzz::Mpz want;
  Quantity q = qa;
  mpz_add(want.get(), a.get(), b.get());
  Require(q.Add(qb).ok() && want.Is(q));

  q = qa;
  mpz_mul(want.get(), a.get(), b.get());
  Require(q.Mul(qb).ok() && want.Is(q));

  q = qa;
  const vorla::Status sub = q.Sub(qb);
  if (cmp >= 0) {
    mpz_sub(want.get(), a.get(), b.get());
    Require(sub.ok() && want.Is(q));
  } else {
    Require(!sub.ok() && sub.error() == vorla::Error(vorla::quantity::ErrInsufficientBalance) &&
            q == qa);
  }

  q = qa;
  const vorla::Result<Quantity> taken = q.SubUpTo(qb);
  const vorla::fuzz::Mpz& least = cmp < 0 ? a : b;
  mpz_sub(want.get(), a.get(), least.get());
  Require(taken.ok() && least.Is(*taken) && want.Is(q));

  q = qa;
  const vorla::Status quo = q.Quo(qb);
  if (mpz_sgn(b.get()) == 0) {
    Require(!quo.ok() && quo.error() == vorla::Error(vorla::quantity::ErrInvalidQuantity) &&
            q == qa);
  } else {
    mpz_tdiv_q(want.get(), a.get(), b.get());
    Require(quo.ok() && want.Is(q));
  }

  // Move b from a to a fresh account: all or nothing.
  Quantity src = qa, dst;
  const vorla::Status moved = vorla::quantity::Move(dst, src, qb);
  if (cmp >= 0) {
    mpz_sub(want.get(), a.get(), b.get());
    Require(moved.ok() && want.Is(src) && dst == qb);
  } else {
    Require(!moved.ok() && src == qa && dst.IsZero());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorla::quantity::Quantity;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Quantity b;
  Require(b.UnmarshalBinary({data, size}).ok());
  size_t zeros = 0;
  while (zeros < size && data[zeros] == 0) {
    ++zeros;
  }
  const auto bin = b.MarshalBinary();
  Require(std::equal(bin.begin(), bin.end(), data + zeros, data + size));
  checkCanonical(b);

  if (size > 0) {
    checkArithmetic({data, size});
  }

  Quantity q;
  const vorla::Status st = q.UnmarshalText(text);
  if (st.ok()) {
    checkCanonical(q);
  } else {
    Require(q.IsZero());
  }
  // The regular expression is slow on long texts; the short ones cover the grammar.
  if (size <= 128) {
    const bool matches = std::regex_match(text.begin(), text.end(), grammar());
    if (!matches) {
      Require(!st.ok() && st.error().Message().starts_with("quantity: cannot parse \""));
    } else if (text[0] == '-') {
      Require(st.ok() ? q.IsZero()
                      : st.error() == vorla::Error(vorla::quantity::ErrInvalidQuantity));
    } else {
      Require(st.ok());
    }
  }
  return 0;
}
