// Text forms shared by flag values and command-line messages: the integer and boolean
// grammars of flag values, and double-quoted text with backslash escapes.
#ifndef VORLA_PLATFORM_CLI_TEXT_H_
#define VORLA_PLATFORM_CLI_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::cli {

// The causes of a failed number or boolean parse. The error returned reads
// "parsing \"<text>\": <cause>".
inline constexpr errors::Def ErrSyntax{"invalid syntax"};
inline constexpr errors::Def ErrRange{"value out of range"};

// ParseUint parses `text` as an unsigned integer that fits in `bits` bits (1 to 64).
// `base` is 2 to 36, or 0 for the prefixed grammar: 0x or 0X hexadecimal, 0b or 0B binary,
// 0o, 0O or a bare leading 0 octal, else decimal; with base 0 single underscores may separate
// digits (the base prefix counts as a digit). No sign is accepted.
Result<uint64_t> ParseUint(std::string_view text, int base, int bits);

// ParseInt is ParseUint with an optional leading '+' or '-', for a two's-complement integer
// of `bits` bits.
Result<int64_t> ParseInt(std::string_view text, int base, int bits);

// ParseBool accepts 1, t, T, TRUE, true, True, 0, f, F, FALSE, false and False.
Result<bool> ParseBool(std::string_view text);

}  // namespace vorla::cli

#endif  // VORLA_PLATFORM_CLI_TEXT_H_
