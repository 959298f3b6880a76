// Arithmetic modulo the group order L = 2^252 + 27742317777372353535851937790883648493.
//
// Bignum256 holds five 56-bit limbs, value = sum limb[i] * 2^(56 i). A reduced scalar is below
// L: limbs 0-3 below 2^56, limb 4 below 2^29. Reduction is Barrett's (Handbook of Applied
// Cryptography 14.42, base 2^8, k = 32) with mu = floor(2^512 / L).
//
// Expand, Contract, Add, Mul, ContractWindow4 and Reset are constant time;
// ContractSlidingWindow is for public scalars only.
#ifndef VORLA_ED25519_INTERNAL_MODM_MODM_H_
#define VORLA_ED25519_INTERNAL_MODM_MODM_H_

#include <cstdint>
#include <span>

namespace vorla::modm {

using Element = uint64_t;

struct Bignum256 {
  Element v[5];
};

// Expand reads at most 64 little-endian bytes (missing high bytes are zero). Fewer than 32 bytes
// are taken as they stand; 32 or more are reduced modulo L.
Bignum256 Expand(std::span<const uint8_t> in);

// Contract writes a reduced scalar as 32 little-endian bytes.
void Contract(std::span<uint8_t, 32> out, const Bignum256& a);

// Add is (a + b) mod L for reduced a and b.
Bignum256 Add(const Bignum256& a, const Bignum256& b);

// Mul is (a * b) mod L for reduced a and b.
Bignum256 Mul(const Bignum256& a, const Bignum256& b);

// ContractWindow4 writes the reduced scalar a as 64 signed radix-16 digits, a = sum
// digits[i] * 16^i, with digits 0-62 in -8..7 and digit 63 in 0..2.
void ContractWindow4(std::span<int8_t, 64> digits, const Bignum256& a);

// ContractSlidingWindow writes the reduced scalar a as 256 sliding-window digits for window
// width w (2..8): a = sum r[j] * 2^j, every r[j] zero or odd with |r[j]| <= 2^(w-1) - 1.
// Variable time.
void ContractSlidingWindow(std::span<int8_t, 256> r, const Bignum256& a, int w);

// Reset sets every limb to zero; it erases a secret value.
void Reset(Bignum256& a);

}  // namespace vorla::modm

#endif  // VORLA_ED25519_INTERNAL_MODM_MODM_H_
