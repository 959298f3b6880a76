// Quantity: a token amount, a non-negative integer of base units with no upper bound. No
// operation takes a quantity below zero; one that would fails and leaves it as it was.
// Forms: decimal text (JSON), minimal big-endian bytes (CBOR), String for messages.
#ifndef VORLA_COMMON_QUANTITY_QUANTITY_H_
#define VORLA_COMMON_QUANTITY_QUANTITY_H_

#include <gmp.h>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::quantity {

inline constexpr errors::Def ErrInvalidQuantity{"invalid quantity"};
inline constexpr errors::Def ErrInsufficientBalance{"insufficient balance"};
inline constexpr errors::Def ErrInvalidAccount{"invalid account"};

// BigInt is a signed arbitrary-precision integer: an owning GMP integer with value
// semantics. Moving it never allocates.
class BigInt {
 public:
  BigInt() noexcept { mpz_init(z_); }
  // A copy of zero allocates nothing, as a fresh BigInt does: a ledger holds many zeros.
  BigInt(const BigInt& o) {
    mpz_init(z_);
    if (mpz_sgn(o.z_) != 0) {
      mpz_set(z_, o.z_);
    }
  }
  BigInt(BigInt&& o) noexcept {
    mpz_init(z_);
    mpz_swap(z_, o.z_);
  }
  BigInt& operator=(const BigInt& o) {
    mpz_set(z_, o.z_);
    return *this;
  }
  BigInt& operator=(BigInt&& o) noexcept {
    mpz_swap(z_, o.z_);
    return *this;
  }
  ~BigInt() { mpz_clear(z_); }

  // FromInt64 returns `v` as a BigInt.
  static BigInt FromInt64(int64_t v);

  // Sign is -1, 0 or +1.
  int Sign() const { return mpz_sgn(z_); }

  // Get is the GMP value, for the GMP calls.
  mpz_ptr Get() { return z_; }
  mpz_srcptr Get() const { return z_; }

  friend bool operator==(const BigInt& a, const BigInt& b) { return mpz_cmp(a.z_, b.z_) == 0; }
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
    return mpz_cmp(a.z_, b.z_) <=> 0;
  }

 private:
  mpz_t z_;
};

// Quantity is an amount of base units; the default value is 0. Operations change the
// receiver in place and, on error, leave it unchanged. Operations taking an operand also
// accept a pointer, where null (an absent operand) fails with ErrInvalidQuantity.
class Quantity {
 public:
  Quantity() = default;

  // Clone returns an independent copy (the same as copying).
  Quantity Clone() const { return *this; }

  // FromInt64 sets the quantity to `v`; a negative `v` fails with ErrInvalidQuantity.
  Status FromInt64(int64_t v);
  // FromBigInt sets the quantity to a copy of `v`; a negative or absent `v` fails with
  // ErrInvalidQuantity.
  Status FromBigInt(const BigInt& v);
  Status FromBigInt(const BigInt* v) { return v ? FromBigInt(*v) : ErrInvalidQuantity; }
  // ToBigInt returns a copy of the value.
  BigInt ToBigInt() const { return inner_; }

  // Add adds `n`.
  Status Add(const Quantity& n);
  Status Add(const Quantity* n) { return n ? Add(*n) : ErrInvalidQuantity; }
  // Sub subtracts `n`; more than the quantity holds fails with ErrInsufficientBalance.
  Status Sub(const Quantity& n);
  Status Sub(const Quantity* n) { return n ? Sub(*n) : ErrInvalidQuantity; }
  // SubUpTo subtracts min(quantity, n) and returns that amount.
  Result<Quantity> SubUpTo(const Quantity& n);
  Result<Quantity> SubUpTo(const Quantity* n) {
    return n ? SubUpTo(*n) : Result<Quantity>(ErrInvalidQuantity);
  }
  // Mul multiplies by `n`.
  Status Mul(const Quantity& n);
  Status Mul(const Quantity* n) { return n ? Mul(*n) : ErrInvalidQuantity; }
  // Quo divides by `n`, dropping the remainder; a zero `n` fails with ErrInvalidQuantity.
  Status Quo(const Quantity& n);
  Status Quo(const Quantity* n) { return n ? Quo(*n) : ErrInvalidQuantity; }

  // Cmp is -1, 0 or +1 as the quantity is less than, equal to or greater than `n`.
  int Cmp(const Quantity& n) const;
  bool IsZero() const { return inner_.Sign() == 0; }
  bool IsValid() const { return inner_.Sign() >= 0; }

  // String is the decimal text: digits only, no leading zeros; zero is "0".
  std::string String() const;
  std::string MarshalText() const { return String(); }
  // UnmarshalText reads an integer: an optional sign; an optional base prefix 0x, 0b or 0o
  // (either case) or a bare leading 0 for octal; digits with single underscores between
  // them or after the prefix. Anything else fails with a message quoting the text, a
  // negative number with ErrInvalidQuantity.
  Status UnmarshalText(std::string_view text);

  // MarshalBinary is the big-endian magnitude without leading zero bytes; zero is empty.
  std::vector<uint8_t> MarshalBinary() const;
  // UnmarshalBinary reads any byte string as an unsigned big-endian integer.
  Status UnmarshalBinary(std::span<const uint8_t> b);

  friend bool operator==(const Quantity& a, const Quantity& b) = default;
  friend std::strong_ordering operator<=>(const Quantity& a, const Quantity& b) = default;

 private:
  BigInt inner_;
};

// NewQuantity returns a quantity holding 0.
inline Quantity NewQuantity() { return Quantity(); }

// Move transfers `n` base units from `src` to `dst`: an absent account fails with
// ErrInvalidAccount, otherwise the errors are those of Sub, and on any error neither account
// changes. `n` may be `src` itself, which moves all of `src`.
Status Move(Quantity* dst, Quantity* src, const Quantity* n);
inline Status Move(Quantity& dst, Quantity& src, const Quantity& n) { return Move(&dst, &src, &n); }

std::ostream& operator<<(std::ostream& os, const Quantity& q);

// HandleAllocationFailures has GMP allocate through errors::Malloc and errors::Realloc, so that
// an allocation it cannot make is handled as operator new handles one rather than by GMP's own
// abort. Runs once at start, before other threads.
void HandleAllocationFailures();

}  // namespace vorla::quantity

#endif  // VORLA_COMMON_QUANTITY_QUANTITY_H_
