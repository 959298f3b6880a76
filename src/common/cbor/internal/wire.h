// Byte-level CBOR: major types, item heads, the well-formedness check and the helpers the
// encoder and decoder share. Private to the cbor module.
#ifndef VORLA_COMMON_CBOR_INTERNAL_WIRE_H_
#define VORLA_COMMON_CBOR_INTERNAL_WIRE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::cbor::internal {

inline constexpr uint8_t kMajorUnsigned = 0;
inline constexpr uint8_t kMajorNegative = 1;
inline constexpr uint8_t kMajorBytes = 2;
inline constexpr uint8_t kMajorText = 3;
inline constexpr uint8_t kMajorArray = 4;
inline constexpr uint8_t kMajorMap = 5;
inline constexpr uint8_t kMajorTag = 6;
inline constexpr uint8_t kMajorSimple = 7;

inline constexpr uint8_t kFalse = 0xf4;
inline constexpr uint8_t kTrue = 0xf5;
inline constexpr uint8_t kNull = 0xf6;
inline constexpr uint8_t kUndefined = 0xf7;
inline constexpr uint8_t kBreak = 0xff;

inline constexpr uint8_t kAiHalf = 25;
inline constexpr uint8_t kAiSingle = 26;
inline constexpr uint8_t kAiDouble = 27;
inline constexpr uint8_t kAiIndefinite = 31;

// kMaxNestedLevels bounds how deeply items may nest (arrays, maps and tags each add a level;
// the top-level item is level 1). The system's records nest a handful of levels; the bound
// keeps hostile input from exhausting the stack of the recursive decoder.
inline constexpr int kMaxNestedLevels = 256;

// Head is an item's initial byte split into major type and additional information, with the
// argument that follows it (a length, count, value, tag number, simple value or float bits).
struct Head {
  uint8_t major;
  uint8_t ai;
  uint64_t arg;
  bool indefinite() const { return ai == kAiIndefinite; }
};

// HeadFault tells how reading an item head went.
enum class HeadFault : uint8_t {
  kNone,
  kShort,           // the argument runs past the end of the input
  kAdditionalInfo,  // additional information 28 to 30, which no item head has
};

// ReadHead reads the head of the item at `p` (before `end`) into `*h` and moves `p` past it.
// On a fault `p` and `*h` are not to be used. The one reader of heads: the well-formedness
// check and the decoder both use it, so it is inline.
[[gnu::always_inline]] inline HeadFault ReadHead(const uint8_t*& p, const uint8_t* end, Head* h) {
  const uint8_t ib = *p++;
  h->major = static_cast<uint8_t>(ib >> 5);
  h->ai = static_cast<uint8_t>(ib & 31);
  if (h->ai < 24) {
    h->arg = h->ai;
    return HeadFault::kNone;
  }
  h->arg = 0;
  if (h->ai <= kAiDouble) {
    const size_t n = size_t{1} << (h->ai - 24);
    if (static_cast<size_t>(end - p) < n) {
      return HeadFault::kShort;
    }
    uint64_t arg = 0;
    for (size_t i = 0; i < n; ++i) {
      arg = (arg << 8) | p[i];
    }
    p += n;
    h->arg = arg;
    return HeadFault::kNone;
  }
  return h->ai == kAiIndefinite ? HeadFault::kNone : HeadFault::kAdditionalInfo;
}

// Validate checks that `in` starts with one complete, well-formed data item and returns the
// item's length. Bytes after the item are not looked at.
Result<size_t> Validate(std::span<const uint8_t> in);

// halfToDouble widens an IEEE 754 half-precision value (exactly).
double halfToDouble(uint16_t h);

// majorName is the name of a major type as used in error texts ("positive integer", ...).
std::string_view majorName(uint8_t major);

}  // namespace vorla::cbor::internal

#endif  // VORLA_COMMON_CBOR_INTERNAL_WIRE_H_
