// Mpz: a GMP integer of the fuzz targets' own, so that quantity arithmetic is checked against
// GMP's calls made directly rather than through the Quantity code under test.
#ifndef VORLA_FUZZ_MPZ_H_
#define VORLA_FUZZ_MPZ_H_

#include <gmp.h>

#include <cstdint>
#include <span>

#include "common/quantity/quantity.h"

namespace vorla::fuzz {

class Mpz {
 public:
  Mpz() { mpz_init(z_); }
  // Mpz reads `bigEndian` as an unsigned big-endian integer.
  explicit Mpz(std::span<const uint8_t> bigEndian) {
    mpz_init(z_);
    mpz_import(z_, bigEndian.size(), 1, 1, 1, 0, bigEndian.data());
  }
  explicit Mpz(const quantity::Quantity& q) { mpz_init_set(z_, q.ToBigInt().Get()); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  ~Mpz() { mpz_clear(z_); }

  mpz_ptr get() { return z_; }
  mpz_srcptr get() const { return z_; }
  int sign() const { return mpz_sgn(z_); }
  // Is tells whether `q` holds this value.
  bool Is(const quantity::Quantity& q) const { return mpz_cmp(z_, q.ToBigInt().Get()) == 0; }

 private:
  mpz_t z_;
};

}  // namespace vorla::fuzz

#endif  // VORLA_FUZZ_MPZ_H_
