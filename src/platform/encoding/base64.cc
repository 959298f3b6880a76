#include "platform/encoding/base64.h"

#include <array>
#include <string>

namespace vorla::encoding {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;
constexpr uint8_t kPad = 0xfe;

// kDecode maps a character to its 6-bit value, to kPad for "=" and to kInvalid otherwise;
// every special value has one of the two top bits set.
constexpr std::array<uint8_t, 256> kDecode = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kInvalid);
  for (uint8_t v = 0; v < 64; ++v) {
    t[static_cast<unsigned char>(kAlphabet[v])] = v;
  }
  t['='] = kPad;
  return t;
}();

Error illegalAt(size_t offset) {
  return errors::New("illegal base64 data at input byte " + std::to_string(offset));
}

size_t skipLineBreaks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == '\n' || s[i] == '\r')) {
    ++i;
  }
  return i;
}

// Sink stores decoded bytes up to its capacity and counts all of them.
struct Sink {
  uint8_t* p;
  size_t cap;
  size_t n = 0;

  void put(uint32_t b) {
    if (n < cap) {
      p[n] = static_cast<uint8_t>(b);
    }
    ++n;
  }
  void put3(uint32_t v) {
    if (n <= cap && cap - n >= 3) {
      p[n] = static_cast<uint8_t>(v >> 16);
      p[n + 1] = static_cast<uint8_t>(v >> 8);
      p[n + 2] = static_cast<uint8_t>(v);
      n += 3;
    } else {
      put(v >> 16);
      put(v >> 8);
      put(v);
    }
  }
};

}  // namespace

void Base64EncodeTo(std::span<const uint8_t> src, std::span<char> dst) {
  if (dst.size() != Base64EncodedLen(src.size())) {
    errors::Abort("encoding: Base64EncodeTo given a buffer of the wrong size");
  }
  const uint8_t* s = src.data();
  const size_t n = src.size();
  char* d = dst.data();
  size_t i = 0;
  for (; n - i >= 3; i += 3, d += 4) {
    const uint32_t v = uint32_t{s[i]} << 16 | uint32_t{s[i + 1]} << 8 | s[i + 2];
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[v >> 12 & 63];
    d[2] = kAlphabet[v >> 6 & 63];
    d[3] = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    const uint32_t v = uint32_t{s[i]} << 16;
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[v >> 12 & 63];
    d[2] = '=';
    d[3] = '=';
  } else if (n - i == 2) {
    const uint32_t v = uint32_t{s[i]} << 16 | uint32_t{s[i + 1]} << 8;
    d[0] = kAlphabet[v >> 18];
    d[1] = kAlphabet[v >> 12 & 63];
    d[2] = kAlphabet[v >> 6 & 63];
    d[3] = '=';
  }
}

std::string Base64Encode(std::span<const uint8_t> src) {
  std::string out(Base64EncodedLen(src.size()), '\0');
  Base64EncodeTo(src, out);
  return out;
}

Result<size_t> Base64DecodeTo(std::string_view text, std::span<uint8_t> dst) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t len = text.size();
  Sink out{dst.data(), dst.size()};
  size_t i = 0;
  for (;;) {
    // Whole quanta of alphabet characters, the common case.
    while (len - i >= 4) {
      const uint32_t a = kDecode[s[i]];
      const uint32_t b = kDecode[s[i + 1]];
      const uint32_t c = kDecode[s[i + 2]];
      const uint32_t d = kDecode[s[i + 3]];
      if ((a | b | c | d) & 0xc0) {
        break;
      }
      out.put3(a << 18 | b << 12 | c << 6 | d);
      i += 4;
    }
    // One quantum character by character: line breaks, padding, the end or an error.
    uint32_t acc = 0;
    size_t start = 0;
    for (int j = 0; j < 4; ++j) {
      i = skipLineBreaks(text, i);
      if (i == len) {
        if (j == 0) {
          return out.n;
        }
        // A group cut short without its fill is reported where it starts, as other decoders
        // report it, so that two implementations give one answer for a truncated key.
        return illegalAt(start);
      }
      const uint8_t v = kDecode[s[i]];
      if (v < 64) {
        if (j == 0) {
          start = i;
        }
        acc = acc << 6 | v;
        ++i;
        continue;
      }
      // "=" may only fill the last one or two places of the final quantum.
      if (v != kPad || j < 2) {
        return illegalAt(i);
      }
      ++i;
      if (j == 2) {
        i = skipLineBreaks(text, i);
        if (i == len) {
          return illegalAt(len);
        }
        if (s[i] != '=') {
          return illegalAt(i);
        }
        ++i;
      }
      i = skipLineBreaks(text, i);
      if (i != len) {
        return illegalAt(i);
      }
      // The bits below the last whole byte carry no data and need not be zero.
      if (j == 2) {
        out.put(acc >> 4);
      } else {
        out.put(acc >> 10);
        out.put(acc >> 2);
      }
      return out.n;
    }
    out.put3(acc);
  }
}

Result<std::vector<uint8_t>> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out(Base64MaxDecodedLen(text.size()));
  VORLA_ASSIGN_OR_RETURN(const size_t n, Base64DecodeTo(text, out));
  out.resize(n);
  return out;
}

}  // namespace vorla::encoding
