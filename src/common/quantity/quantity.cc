#include "common/quantity/quantity.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "platform/encoding/quote.h"
#include "platform/errors/alloc.h"

namespace vorla::quantity {
namespace {

static_assert(sizeof(unsigned long) == sizeof(uint64_t) && sizeof(long) == sizeof(int64_t),
              "GMP's long arguments must hold 64-bit values");

// digitValue is the value of an ASCII digit in bases up to 16, or 16 for anything else.
unsigned digitValue(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<unsigned>(c - '0');
  }
  const char l = static_cast<char>(c | 0x20);
  if (l >= 'a' && l <= 'f') {
    return static_cast<unsigned>(l - 'a' + 10);
  }
  return 16;
}

Error syntaxError(std::string_view text) {
  return errors::New("quantity: cannot parse " + encoding::Quote(text));
}

}  // namespace

BigInt BigInt::FromInt64(int64_t v) {
  BigInt b;
  mpz_set_si(b.z_, v);
  return b;
}

Status Quantity::FromInt64(int64_t v) {
  if (v < 0) {
    return ErrInvalidQuantity;
  }
  // Setting a fresh value to zero would allocate a limb for nothing; a ledger holds several
  // zero amounts per account.
  if (v == 0 && mpz_sgn(inner_.Get()) == 0) {
    return errors::Ok();
  }
  mpz_set_ui(inner_.Get(), static_cast<unsigned long>(v));
  return errors::Ok();
}

Status Quantity::FromBigInt(const BigInt& v) {
  if (v.Sign() < 0) {
    return ErrInvalidQuantity;
  }
  inner_ = v;
  return errors::Ok();
}

Status Quantity::Add(const Quantity& n) {
  if (!n.IsValid()) {
    return ErrInvalidQuantity;
  }
  mpz_add(inner_.Get(), inner_.Get(), n.inner_.Get());
  return errors::Ok();
}

Status Quantity::Sub(const Quantity& n) {
  if (!n.IsValid()) {
    return ErrInvalidQuantity;
  }
  if (Cmp(n) < 0) {
    return ErrInsufficientBalance;
  }
  mpz_sub(inner_.Get(), inner_.Get(), n.inner_.Get());
  return errors::Ok();
}

Result<Quantity> Quantity::SubUpTo(const Quantity& n) {
  if (!n.IsValid()) {
    return ErrInvalidQuantity;
  }
  // A copy first: `n` may be this quantity.
  Quantity amount = Cmp(n) < 0 ? *this : n;
  mpz_sub(inner_.Get(), inner_.Get(), amount.inner_.Get());
  return amount;
}

Status Quantity::Mul(const Quantity& n) {
  if (!n.IsValid()) {
    return ErrInvalidQuantity;
  }
  mpz_mul(inner_.Get(), inner_.Get(), n.inner_.Get());
  return errors::Ok();
}

Status Quantity::Quo(const Quantity& n) {
  if (!n.IsValid() || n.IsZero()) {
    return ErrInvalidQuantity;
  }
  mpz_tdiv_q(inner_.Get(), inner_.Get(), n.inner_.Get());
  return errors::Ok();
}

int Quantity::Cmp(const Quantity& n) const {
  const int c = mpz_cmp(inner_.Get(), n.inner_.Get());
  return (c > 0) - (c < 0);
}

std::string Quantity::String() const {
  if (mpz_fits_ulong_p(inner_.Get())) {
    char buf[std::numeric_limits<uint64_t>::digits10 + 1];
    const auto r = std::to_chars(buf, buf + sizeof(buf), mpz_get_ui(inner_.Get()));
    return std::string(buf, r.ptr);
  }
  // mpz_sizeinbase may exceed the true length by one; room for a sign and the terminator.
  std::string out(mpz_sizeinbase(inner_.Get(), 10) + 2, '\0');
  mpz_get_str(out.data(), 10, inner_.Get());
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

Status Quantity::UnmarshalText(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  bool prefixed = false;
  if (text.size() - i >= 2 && text[i] == '0') {
    prefixed = true;
    switch (text[i + 1] | 0x20) {
      case 'x':
        base = 16;
        i += 2;
        break;
      case 'b':
        base = 2;
        i += 2;
        break;
      case 'o':
        base = 8;
        i += 2;
        break;
      default:  // a bare leading zero followed by more
        base = 8;
        i += 1;
    }
  }
  const size_t start = i;

  // Check the digits and accumulate them while they fit in 64 bits.
  uint64_t acc = 0;
  bool fits = true;
  size_t digits = 0;
  bool afterUnderscore = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '_') {
      if (afterUnderscore || (digits == 0 && !prefixed)) {
        return syntaxError(text);
      }
      afterUnderscore = true;
      continue;
    }
    const unsigned v = digitValue(text[i]);
    if (v >= base) {
      return syntaxError(text);
    }
    if (acc > (std::numeric_limits<uint64_t>::max() - v) / base) {
      fits = false;
    }
    acc = acc * base + v;
    ++digits;
    afterUnderscore = false;
  }
  if (digits == 0 || afterUnderscore) {
    return syntaxError(text);
  }

  BigInt value;
  if (fits) {
    mpz_set_ui(value.Get(), acc);
  } else {
    std::string plain;
    plain.reserve(digits);
    for (size_t k = start; k < text.size(); ++k) {
      if (text[k] != '_') {
        plain += text[k];
      }
    }
    if (mpz_set_str(value.Get(), plain.c_str(), static_cast<int>(base)) != 0) {
      return syntaxError(text);
    }
  }
  if (negative && value.Sign() != 0) {
    return ErrInvalidQuantity;
  }
  inner_ = std::move(value);
  return errors::Ok();
}

std::vector<uint8_t> Quantity::MarshalBinary() const {
  if (IsZero()) {
    return {};
  }
  std::vector<uint8_t> out((mpz_sizeinbase(inner_.Get(), 2) + 7) / 8);
  size_t count = 0;
  mpz_export(out.data(), &count, 1, 1, 1, 0, inner_.Get());
  out.resize(count);
  return out;
}

Status Quantity::UnmarshalBinary(std::span<const uint8_t> b) {
  if (b.empty()) {
    mpz_set_ui(inner_.Get(), 0);
  } else {
    mpz_import(inner_.Get(), b.size(), 1, 1, 1, 0, b.data());
  }
  return errors::Ok();
}

Status Move(Quantity* dst, Quantity* src, const Quantity* n) {
  if (dst == nullptr || src == nullptr) {
    return ErrInvalidAccount;
  }
  // Emptying src must not shrink the amount still to be added to dst.
  Quantity copy;
  if (n == src) {
    copy = *n;
    n = &copy;
  }
  VORLA_TRY(src->Sub(n));
  (void)dst->Add(n);
  return errors::Ok();
}

std::ostream& operator<<(std::ostream& os, const Quantity& q) { return os << q.String(); }

void HandleAllocationFailures() {
  // GMP's default functions are malloc, realloc and free too, so memory it took before this
  // call is released correctly after it.
  mp_set_memory_functions([](size_t n) { return errors::Malloc(n); },
                          [](void* p, size_t, size_t n) { return errors::Realloc(p, n); },
                          [](void* p, size_t) { std::free(p); });
}

}  // namespace vorla::quantity
