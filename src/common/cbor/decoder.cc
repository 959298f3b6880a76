#include "common/cbor/internal/decoder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "common/cbor/cbor.h"
#include "common/cbor/internal/type_name.h"
#include "common/cbor/internal/wire.h"

namespace vorla::cbor::internal {
namespace {

constexpr uint64_t kLengthLimit = uint64_t{1} << 63;

std::string str(std::string_view s) { return std::string(s); }

Error invalidAdditionalInfo(uint8_t ai, uint8_t major) {
  return errors::New("cbor: invalid additional information " + std::to_string(ai) + " for type " +
                     str(majorName(major)));
}

Error tooLarge(uint8_t major, uint64_t n) {
  return errors::New("cbor: " + str(majorName(major)) + " length " + std::to_string(n) +
                     " is too large, causing integer overflow");
}

// readHead reads an item head at *p, checking only what every head must satisfy.
Status readHead(const uint8_t*& p, const uint8_t* end, Head* h) {
  const uint8_t ib = *p++;
  h->major = static_cast<uint8_t>(ib >> 5);
  h->ai = static_cast<uint8_t>(ib & 31);
  h->arg = 0;
  if (h->ai < 24) {
    h->arg = h->ai;
  } else if (h->ai <= kAiDouble) {
    const size_t n = size_t{1} << (h->ai - 24);
    if (static_cast<size_t>(end - p) < n) {
      return ErrUnexpectedEOF;
    }
    for (size_t i = 0; i < n; ++i) {
      h->arg = (h->arg << 8) | *p++;
    }
  } else if (h->ai != kAiIndefinite) {
    return invalidAdditionalInfo(h->ai, h->major);
  }
  return errors::Ok();
}

// skipDefiniteString passes over the content of a definite-length string.
Status skipDefiniteString(const uint8_t*& p, const uint8_t* end, const Head& h) {
  if (h.arg >= kLengthLimit) {
    return tooLarge(h.major, h.arg);
  }
  if (static_cast<uint64_t>(end - p) < h.arg) {
    return ErrUnexpectedEOF;
  }
  p += h.arg;
  return errors::Ok();
}

// skipChunks passes over the chunks of an indefinite-length string and its break.
Status skipChunks(const uint8_t*& p, const uint8_t* end, uint8_t major) {
  for (;;) {
    if (p == end) {
      return ErrUnexpectedEOF;
    }
    if (*p == kBreak) {
      ++p;
      return errors::Ok();
    }
    const auto chunkMajor = static_cast<uint8_t>(*p >> 5);
    if (chunkMajor != major) {
      return errors::New("cbor: wrong element type " + str(majorName(chunkMajor)) +
                         " for indefinite-length " + str(majorName(major)));
    }
    if ((*p & 31) == kAiIndefinite) {
      return errors::New("cbor: indefinite-length " + str(majorName(major)) +
                         " chunk is not definite-length");
    }
    Head c;
    VORLA_TRY(readHead(p, end, &c));
    VORLA_TRY(skipDefiniteString(p, end, c));
  }
}

// negativeText is the decimal text of the negative integer -1 - n.
std::string negativeText(uint64_t n) {
  if (n == std::numeric_limits<uint64_t>::max()) {
    return "-18446744073709551616";
  }
  return "-" + std::to_string(n + 1);
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') {
      x = static_cast<char>(x - 'A' + 'a');
    }
    if (y >= 'A' && y <= 'Z') {
      y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status validate(std::span<const uint8_t> in, size_t* len) {
  if (in.empty()) {
    return ErrEOF;
  }
  // Open arrays, maps and tags. For a definite container `n` counts the items still due, for
  // an indefinite one the items seen so far.
  struct Frame {
    uint64_t n;
    bool indefinite;
    bool map;
  };
  Frame open[kMaxNestedLevels];
  int depth = 0;
  const uint8_t* p = in.data();
  const uint8_t* const end = p + in.size();
  for (;;) {
    if (p == end) {
      return ErrUnexpectedEOF;
    }
    if (*p == kBreak) {
      if (depth == 0 || !open[depth - 1].indefinite ||
          (open[depth - 1].map && open[depth - 1].n % 2 != 0)) {
        return ErrUnexpectedBreak;
      }
      ++p;
      --depth;  // the closed container is one complete item of the enclosing one
    } else {
      if (depth >= kMaxNestedLevels) {
        return ErrMaxNestedLevel;
      }
      Head h;
      VORLA_TRY(readHead(p, end, &h));
      switch (h.major) {
        case kMajorUnsigned:
        case kMajorNegative:
          if (h.indefinite()) {
            return invalidAdditionalInfo(h.ai, h.major);
          }
          break;
        case kMajorBytes:
        case kMajorText:
          if (h.indefinite()) {
            VORLA_TRY(skipChunks(p, end, h.major));
          } else {
            VORLA_TRY(skipDefiniteString(p, end, h));
          }
          break;
        case kMajorArray:
        case kMajorMap: {
          const bool map = h.major == kMajorMap;
          if (h.indefinite()) {
            open[depth++] = {0, true, map};
            continue;
          }
          if (h.arg >= kLengthLimit) {
            return tooLarge(h.major, h.arg);
          }
          if (h.arg > 0) {
            open[depth++] = {map ? 2 * h.arg : h.arg, false, map};
            continue;
          }
          break;
        }
        case kMajorTag:
          if (h.indefinite()) {
            return invalidAdditionalInfo(h.ai, h.major);
          }
          open[depth++] = {1, false, false};
          continue;
        default:  // simple values and floats; the break byte was handled above
          if (h.ai == 24 && h.arg < 32) {
            return errors::New("cbor: invalid simple value " + std::to_string(h.arg) +
                               " for type " + str(majorName(h.major)));
          }
          break;
      }
    }
    // One item is complete: count it in the containers it closes.
    while (depth > 0) {
      Frame& f = open[depth - 1];
      if (f.indefinite) {
        ++f.n;
        break;
      }
      if (--f.n > 0) {
        break;
      }
      --depth;
    }
    if (depth == 0) {
      *len = static_cast<size_t>(p - in.data());
      return errors::Ok();
    }
  }
}

bool validUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint8_t lo = 0x80;
    uint8_t hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      need = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      need = 2;
      if (c == 0xe0) {
        lo = 0xa0;  // overlong
      } else if (c == 0xed) {
        hi = 0x9f;  // surrogates
      }
    } else if (c >= 0xf0 && c <= 0xf4) {
      need = 3;
      if (c == 0xf0) {
        lo = 0x90;  // overlong
      } else if (c == 0xf4) {
        hi = 0x8f;  // above U+10FFFF
      }
    } else {
      return false;
    }
    if (n - i <= need || p[i + 1] < lo || p[i + 1] > hi) {
      return false;
    }
    for (size_t k = 2; k <= need; ++k) {
      if ((p[i + k] & 0xc0) != 0x80) {
        return false;
      }
    }
    i += need + 1;
  }
  return true;
}

double halfToDouble(uint16_t h) {
  const int exp = (h >> 10) & 0x1f;
  const int mant = h & 0x3ff;
  double v;
  if (exp == 0) {
    v = std::ldexp(mant, -24);
  } else if (exp == 31) {
    v = mant == 0 ? std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::quiet_NaN();
  } else {
    v = std::ldexp(mant + 1024, exp - 25);
  }
  return (h & 0x8000) != 0 ? -v : v;
}

std::string_view majorName(uint8_t major) {
  static constexpr std::string_view kNames[8] = {"positive integer",
                                                 "negative integer",
                                                 "byte string",
                                                 "UTF-8 text string",
                                                 "array",
                                                 "map",
                                                 "tag",
                                                 "primitives"};
  return kNames[major & 7];
}

std::string_view unqualifiedName(std::string_view spelled) {
  size_t start = 0;
  int angle = 0;
  for (size_t i = 0; i + 1 < spelled.size(); ++i) {
    if (spelled[i] == '<') {
      ++angle;
    } else if (spelled[i] == '>') {
      --angle;
    } else if (angle == 0 && spelled[i] == ':' && spelled[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return spelled.substr(start);
}

void Decoder::skipContent(const Head& h) {
  switch (h.major) {
    case kMajorBytes:
    case kMajorText:
      if (!h.indefinite()) {
        p_ += h.arg;
        return;
      }
      while (*p_ != kBreak) {
        p_ += readHead().arg;
      }
      ++p_;
      return;
    case kMajorArray:
    case kMajorMap:
      if (!h.indefinite()) {
        const uint64_t items = h.major == kMajorMap ? 2 * h.arg : h.arg;
        for (uint64_t i = 0; i < items; ++i) {
          skip();
        }
        return;
      }
      while (*p_ != kBreak) {
        skip();
      }
      ++p_;
      return;
    case kMajorTag:
      skip();
      return;
    default:
      return;
  }
}

std::span<const uint8_t> Decoder::readString(const Head& h) {
  if (!h.indefinite()) {
    const std::span<const uint8_t> s(p_, static_cast<size_t>(h.arg));
    p_ += h.arg;
    return s;
  }
  joined_.clear();
  while (*p_ != kBreak) {
    const Head c = readHead();
    joined_.insert(joined_.end(), p_, p_ + c.arg);
    p_ += c.arg;
  }
  ++p_;
  return joined_;
}

uint64_t Decoder::countItems() const {
  Decoder probe(p_);
  uint64_t n = 0;
  while (!probe.atBreak()) {
    probe.skip();
    ++n;
  }
  return n;
}

int Decoder::matchField(const std::string_view* names, size_t n, const bool* filled,
                        RecordNameFn record) {
  skipTags();
  const Head h = readHead();
  std::string_view key;
  char digits[24];
  if (h.major == kMajorText) {
    const std::span<const uint8_t> s = readString(h);
    if (!validUtf8(s.data(), s.size())) {
      invalidUtf8();
      return -1;
    }
    key = std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
  } else if (h.major == kMajorUnsigned) {
    key = std::string_view(
        digits,
        static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, h.arg).ptr - digits));
  } else if (h.major == kMajorNegative) {
    const std::string text = negativeText(h.arg);
    std::memcpy(digits, text.data(), text.size());
    key = std::string_view(digits, text.size());
  } else {
    fail(errors::New("cbor: cannot unmarshal " + str(majorName(h.major)) +
                     " into a field name of " + str(record())));
    skipContent(h);
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!filled[i] && names[i] == key) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!filled[i] && equalFoldAscii(names[i], key)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

std::string destination(const Decoder::Field& f, TypeNameFn dst) {
  if (f.record == nullptr) {
    return dst();
  }
  return "field " + str(f.record()) + "." + str(f.name) + " of type " + dst();
}

}  // namespace

void Decoder::mismatch(const Head& h, TypeNameFn dst, std::string_view detail) {
  std::string msg =
      "cbor: cannot unmarshal " + str(majorName(h.major)) + " into " + destination(field_, dst);
  if (!detail.empty()) {
    msg += " (" + str(detail) + ")";
  }
  fail(errors::New(std::move(msg)));
}

void Decoder::overflow(const Head& h, TypeNameFn dst) {
  const std::string value = h.major == kMajorNegative ? negativeText(h.arg) : std::to_string(h.arg);
  fail(errors::New("cbor: " + str(majorName(h.major)) + " " + value + " overflows " +
                   destination(field_, dst)));
}

void Decoder::floatOverflow(double v, TypeNameFn dst) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  fail(errors::New("cbor: floating-point number " + std::string(buf, r.ptr) + " overflows " +
                   destination(field_, dst)));
}

void Decoder::invalidUtf8() { fail(ErrInvalidUTF8); }

}  // namespace vorla::cbor::internal
