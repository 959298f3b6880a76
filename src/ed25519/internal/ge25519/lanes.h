// The verification equation R' = [h](-A) + [S]B for several signatures at once, on one of the
// arithmetic backends: portable (one signature after another), AVX2 (4 in vector lanes) and
// AVX-512 IFMA (8 in lanes). Every backend gives exactly the portable results; what is accepted
// is decided by the caller. Public data only (variable time).
#ifndef VORLA_ED25519_INTERNAL_GE25519_LANES_H_
#define VORLA_ED25519_INTERNAL_GE25519_LANES_H_

#include <cstddef>
#include <cstdint>

#include "ed25519/internal/modm/modm.h"

namespace vorla::ge25519 {

// Equation is one signature's inputs: the 32 key bytes as received, and the reduced scalars h
// and S.
struct Equation {
  const uint8_t* key;
  modm::Bignum256 h, s;
};

// Solution is whether the key decodes and, when it does, the canonical encoding of
// [h](-A) + [S]B.
struct Solution {
  bool decoded;
  uint8_t r[32];
};

// kMaxLanes is the most equations a lane backend takes in one call.
inline constexpr size_t kMaxLanes = 8;

// SolvePortableVartime solves n equations one after another.
void SolvePortableVartime(const Equation* eqs, size_t n, Solution* out);

// SolveAvx2Vartime solves 1 to 8 equations in AVX2 lanes, four at a time. Only on a CPU with
// AVX2.
void SolveAvx2Vartime(const Equation* eqs, size_t n, Solution* out);

// SolveIfmaVartime solves 1 to 8 equations in AVX-512 IFMA lanes. Only on a CPU with
// AVX-512F and AVX-512 IFMA.
void SolveIfmaVartime(const Equation* eqs, size_t n, Solution* out);

}  // namespace vorla::ge25519

#endif  // VORLA_ED25519_INTERNAL_GE25519_LANES_H_
