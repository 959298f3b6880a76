#include "platform/cli/text.h"

#include <array>

namespace vorla::cli {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// digitValue is the value of an alphanumeric digit, or 36 (not a digit in any base).
int digitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  char l = lower(c);
  if (l >= 'a' && l <= 'z') {
    return l - 'a' + 10;
  }
  return 36;
}

errors::Error parseError(const errors::Def& cause, std::string_view text) {
  return errors::Wrap(cause, "parsing " + Quote(text));
}

// utf8Length is the length of the well-formed UTF-8 sequence at the start of `s` and its code
// point, or 0 when the first byte does not start one (overlong forms and surrogates included).
size_t utf8Length(std::string_view s, uint32_t* cp) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t c = b(0);
  size_t n;
  uint32_t v;
  uint32_t min;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, v = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, v = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) {
    return 0;
  }
  for (size_t i = 1; i < n; i++) {
    if ((b(i) & 0xc0) != 0x80) {
      return 0;
    }
    v = (v << 6) | (b(i) & 0x3f);
  }
  if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) {
    return 0;
  }
  *cp = v;
  return n;
}

void appendHex(std::string& out, const char* prefix, uint32_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[(v >> 4) & 0xf];
  out += kHex[v & 0xf];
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
      char p = s.size() >= 3 ? lower(s[1]) : 0;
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
    return parseError(errors::Is(u.error(), ErrRange) ? ErrRange : ErrSyntax, text);
  }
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

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            appendHex(out, "\\x", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      i++;
      continue;
    }
    uint32_t cp = 0;
    size_t n = utf8Length(text.substr(i), &cp);
    if (n == 0) {
      appendHex(out, "\\x", c);
      i++;
    } else if (cp <= 0x9f) {
      appendHex(out, "\\u00", cp);
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

}  // namespace vorla::cli
