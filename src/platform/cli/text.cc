/*
 * Parses the integers and booleans of flag values. ParseInt strips one sign and leaves base
 * prefixes, underscores and digits to ParseUint, then applies the signed limits itself. Failures
 * go through parseError, which wraps a syntax or range cause with the quoted input, so callers can
 * test the cause.
 */
#include "platform/cli/text.h"

#include <array>

#include "platform/encoding/ascii.h"
#include "platform/encoding/quote.h"

namespace vorla::cli {
namespace {

// digitValue is the value of an alphanumeric digit, or 36 (not a digit in any base).
int digitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  char l = encoding::ToLowerASCII(c);
  if (l >= 'a' && l <= 'z') {
    return l - 'a' + 10;
  }
  return 36;
}

errors::Error parseError(const errors::Def& cause, std::string_view text) {
  return errors::Wrap(cause, "parsing " + encoding::Quote(text));
}

}  // namespace

Result<uint64_t> ParseUint(std::string_view text, int base, int bits) {
  if (bits < 1 || bits > 64 || base == 1 || base < 0 || base > 36) {
    errors::Abort("cli: ParseUint called with an invalid base or size");
  }
  std::string_view s = text;
  if (s.empty()) {
    return parseError(ErrSyntax, text);
  }
  bool underscores = false;
  // Whether at least one digit was seen, and whether the last character was a digit; a base
  // prefix or the leading 0 of an octal number count as a digit for the underscore rule.
  bool any = false;
  bool prevDigit = false;
  if (base == 0) {
    base = 10;
    underscores = true;
    if (s[0] == '0') {
      // A prefix needs at least one character after it. A bare `0x` therefore takes the octal
      // branch, where `x` has digit value 33 and is refused as a syntax error.
      char p = s.size() >= 3 ? encoding::ToLowerASCII(s[1]) : 0;
      if (p == 'x' || p == 'b' || p == 'o') {
        base = p == 'x' ? 16 : p == 'b' ? 2 : 8;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
        any = true;
      }
      prevDigit = true;
    }
  }
  // Shifting a 64-bit value by 64 is undefined, so the full width is handled apart.
  const uint64_t max = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  uint64_t n = 0;
  for (char c : s) {
    if (c == '_' && underscores) {
      if (!prevDigit) {
        return parseError(ErrSyntax, text);
      }
      prevDigit = false;
      continue;
    }
    int d = digitValue(c);
    if (d >= base) {
      return parseError(ErrSyntax, text);
    }
    const auto digit = static_cast<uint64_t>(d);
    // Tests before multiplying, so `n` cannot wrap. With 8 bits and base 10, after 25 a digit 5
    // passes, as (255 - 5) / 10 is 25, but a 6 gives 24 and fails. The first test keeps `max -
    // digit` from wrapping at small sizes.
    if (digit > max || n > (max - digit) / static_cast<uint64_t>(base)) {
      return parseError(ErrRange, text);
    }
    n = n * static_cast<uint64_t>(base) + digit;
    any = true;
    prevDigit = true;
  }
  if (!any || !prevDigit) {
    return parseError(ErrSyntax, text);
  }
  return n;
}

Result<int64_t> ParseInt(std::string_view text, int base, int bits) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  Result<uint64_t> u = ParseUint(s, base, bits);
  if (!u.ok()) {
    // Wrapped anew from the full text, because ParseUint saw it without the sign.
    return parseError(errors::Is(u.error(), ErrRange) ? ErrRange : ErrSyntax, text);
  }
  // For 8 bits the cutoff is 128: -128 is accepted, 128 is not. ParseUint has already aborted on a
  // `bits` outside 1 to 64, so the shift is in range.
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (neg ? *u > cutoff : *u >= cutoff) {
    return parseError(ErrRange, text);
  }
  // Negating in unsigned arithmetic keeps the most negative value representable.
  return neg ? static_cast<int64_t>(uint64_t{0} - *u) : static_cast<int64_t>(*u);
}

Result<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) {
      return true;
    }
  }
  for (std::string_view f : kFalse) {
    if (text == f) {
      return false;
    }
  }
  return parseError(ErrSyntax, text);
}

}  // namespace vorla::cli
