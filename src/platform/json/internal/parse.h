// The reader's first half: the input checked as one JSON value and handed, value by value, to
// a Reader (decode.h), which keeps only what its destination takes. Nothing of the document is
// held besides. Internal to platform/json.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_PARSE_H_
#define VORLA_PLATFORM_JSON_INTERNAL_PARSE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::json::internal {

enum class Type : uint8_t {
  kNull,
  kFalse,
  kTrue,
  kUnsigned,  // an integer without a minus sign that fits 64 bits
  kNegative,  // an integer with a minus sign that fits 64 bits (including -0)
  kNumber,    // any other number: a fraction, an exponent or too many digits, of any size
  kString,
  kArray,
  kObject,
};

// Scalar is a value that is not a container. `v` holds a kUnsigned value or a kNegative
// value's two's-complement bits; `text` a kString's decoded text or a kNumber's text as
// written. The text lives until the next value is read.
struct Scalar {
  Type type = Type::kNull;
  uint64_t v = 0;
  std::string_view text;
};

// Describe names a value for messages: "null", "boolean", "number 1.5", "string", "array",
// "object" (a long number's text cut after 40 characters).
std::string Describe(const Scalar& s);

// kMaxInputBytes is the longest text Parse takes: offsets and lengths within it are 32-bit.
inline constexpr size_t kMaxInputBytes = UINT32_MAX / 3 - 1;

class Reader;

// Parse reads one JSON value, with optional whitespace around it, and hands it to `r` as it
// goes. A malformed input fails with a "json: syntax error ..." message, whatever `r` did with
// what came before; nothing is thrown. Numbers of any size are values: one beyond the range of
// a double reaches `r` as a kNumber with its text.
Status Parse(std::string_view input, Reader& r);

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_PARSE_H_
