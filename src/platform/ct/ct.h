// Constant-time helpers and the hooks of the constant-time check. Secret-dependent choices are
// made with all-ones or all-zero masks only; the barrier keeps the optimiser from turning the
// mask arithmetic back into a branch.
//
// VORLA_CT_SECRET(p, n) marks n bytes at p as secret and VORLA_CT_PUBLIC(p, n) declassifies
// them. With VORLA_CT_VALIDATION they become valgrind memcheck client requests, so memcheck
// reports every branch and memory address that depends on a secret; otherwise they do nothing.
#ifndef VORLA_PLATFORM_CT_CT_H_
#define VORLA_PLATFORM_CT_CT_H_

#include <cstddef>
#include <cstdint>

#if defined(VORLA_CT_VALIDATION)
#include <valgrind/memcheck.h>
#define VORLA_CT_SECRET(p, n) VALGRIND_MAKE_MEM_UNDEFINED((p), (n))
#define VORLA_CT_PUBLIC(p, n) VALGRIND_MAKE_MEM_DEFINED((p), (n))
#else
#define VORLA_CT_SECRET(p, n) static_cast<void>(sizeof(p) + sizeof(n))
#define VORLA_CT_PUBLIC(p, n) static_cast<void>(sizeof(p) + sizeof(n))
#endif

namespace vorla::ct {

// Barrier returns x unchanged, but the compiler can no longer reason about its value.
inline uint64_t Barrier(uint64_t x) {
  __asm__("" : "+r"(x));
  return x;
}

// IsZeroMask is all ones when x is zero and zero otherwise.
inline uint64_t IsZeroMask(uint64_t x) {
  // (x | -x) has its top bit set exactly when x is not zero.
  return Barrier(((x | (0 - x)) >> 63) - 1);
}

// EqMask is all ones when a equals b and zero otherwise.
inline uint64_t EqMask(uint64_t a, uint64_t b) { return IsZeroMask(a ^ b); }

// BitMask is all ones when the lowest bit of b is set and zero otherwise.
inline uint64_t BitMask(uint64_t b) { return Barrier(0 - (b & 1)); }

// Select is a where mask is all ones and b where it is zero. The mask goes through the barrier
// here, whatever made it, so that the choice cannot become a branch.
inline uint64_t Select(uint64_t mask, uint64_t a, uint64_t b) {
  const uint64_t m = Barrier(mask);
  return b ^ (m & (a ^ b));
}

// Equal reports whether the n bytes at a and b are equal, in time that depends on n only.
inline bool Equal(const void* a, const void* b, size_t n) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  uint64_t diff = 0;
  for (size_t i = 0; i < n; i++) {
    diff |= x[i] ^ y[i];
  }
  return IsZeroMask(diff) != 0;
}

// Wipe overwrites n bytes at p with zeros through volatile stores, which the compiler cannot
// drop as dead: for secrets in buffers that are about to go out of scope.
inline void Wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; i++) {
    b[i] = 0;
  }
}

}  // namespace vorla::ct

#endif  // VORLA_PLATFORM_CT_CT_H_
