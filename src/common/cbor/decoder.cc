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
#include "platform/encoding/utf8.h"

namespace vorla::cbor::internal {
namespace {

constexpr uint64_t kLengthLimit = uint64_t{1} << 63;

static_assert(kMaxNestedLevels == 256, "ErrMaxNestedLevel names the limit in its text");

std::string str(std::string_view s) { return std::string(s); }

// negativeText is the decimal text of the negative integer -1 - n.
std::string negativeText(uint64_t n) {
  if (n == std::numeric_limits<uint64_t>::max()) {
    return "-18446744073709551616";
  }
  char buf[24];
  buf[0] = '-';
  return std::string(buf, std::to_chars(buf + 1, buf + sizeof buf, n + 1).ptr);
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

namespace {

// Validator walks one data item without recursion. On a fault it stops and records what it
// found; the error text is built only then.
class Validator {
 public:
  enum class Fault {
    kNone,
    kUnexpectedEOF,
    kUnexpectedBreak,
    kMaxNested,
    kAdditionalInfo,  // major, value: the additional information
    kSimpleValue,     // value
    kTooLarge,        // major, value: the length
    kChunkType,       // major: of the string, chunkMajor
    kChunkIndefinite  // major
  };

  Validator(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}

  // run walks the item and returns its end, or null on a fault.
  const uint8_t* run();
  Error error() const;

 private:
  // Open arrays, maps and tags. For a definite container `n` counts the items still due, for
  // an indefinite one the items seen so far.
  struct Frame {
    uint64_t n;
    bool indefinite;
    bool map;
  };

  bool fault(Fault f, uint8_t major = 0, uint64_t value = 0) {
    fault_ = f;
    major_ = major;
    value_ = value;
    return false;
  }
  bool head(Head* h) {
    const uint8_t ib = *p_++;
    h->major = static_cast<uint8_t>(ib >> 5);
    h->ai = static_cast<uint8_t>(ib & 31);
    h->arg = 0;
    if (h->ai < 24) {
      h->arg = h->ai;
    } else if (h->ai <= kAiDouble) {
      const size_t n = size_t{1} << (h->ai - 24);
      if (static_cast<size_t>(end_ - p_) < n) {
        return fault(Fault::kUnexpectedEOF);
      }
      for (size_t i = 0; i < n; ++i) {
        h->arg = (h->arg << 8) | *p_++;
      }
    } else if (h->ai != kAiIndefinite) {
      return fault(Fault::kAdditionalInfo, h->major, h->ai);
    }
    return true;
  }
  bool definiteString(const Head& h) {
    if (h.arg >= kLengthLimit) {
      return fault(Fault::kTooLarge, h.major, h.arg);
    }
    if (static_cast<uint64_t>(end_ - p_) < h.arg) {
      return fault(Fault::kUnexpectedEOF);
    }
    p_ += h.arg;
    return true;
  }
  bool chunks(uint8_t major) {
    for (;;) {
      if (p_ == end_) {
        return fault(Fault::kUnexpectedEOF);
      }
      if (*p_ == kBreak) {
        ++p_;
        return true;
      }
      if ((*p_ >> 5) != major) {
        chunkMajor_ = static_cast<uint8_t>(*p_ >> 5);
        return fault(Fault::kChunkType, major);
      }
      if ((*p_ & 31) == kAiIndefinite) {
        return fault(Fault::kChunkIndefinite, major);
      }
      Head c;
      if (!head(&c) || !definiteString(c)) {
        return false;
      }
    }
  }

  const uint8_t* p_;
  const uint8_t* const end_;
  Fault fault_ = Fault::kNone;
  uint8_t major_ = 0;
  uint8_t chunkMajor_ = 0;
  uint64_t value_ = 0;
};

const uint8_t* Validator::run() {
  // The innermost open container lives in locals (depth > 0), the ones around it in `outer`:
  // keeping the cursor and the counter out of memory matters for the walk's speed.
  Frame outer[kMaxNestedLevels];
  Frame top{0, false, false};
  int depth = 0;
  const uint8_t* p = p_;
  const auto push = [&](Frame f) {
    if (depth > 0) {
      outer[depth - 1] = top;
    }
    ++depth;
    top = f;
  };
  for (;;) {
    if (p == end_) {
      fault(Fault::kUnexpectedEOF);
      return nullptr;
    }
    const uint8_t ib = *p;
    if (ib == kBreak) {
      if (depth == 0 || !top.indefinite || (top.map && top.n % 2 != 0)) {
        fault(Fault::kUnexpectedBreak);
        return nullptr;
      }
      ++p;
      // The closed container is one complete item of the enclosing one.
      if (--depth > 0) {
        top = outer[depth - 1];
      }
    } else {
      if (depth >= kMaxNestedLevels) {
        fault(Fault::kMaxNested);
        return nullptr;
      }
      const auto major = static_cast<uint8_t>(ib >> 5);
      const auto ai = static_cast<uint8_t>(ib & 31);
      ++p;
      uint64_t arg = ai;
      if (ai >= 24) {
        if (ai <= kAiDouble) {
          const size_t n = size_t{1} << (ai - 24);
          if (static_cast<size_t>(end_ - p) < n) {
            fault(Fault::kUnexpectedEOF);
            return nullptr;
          }
          arg = 0;
          for (size_t i = 0; i < n; ++i) {
            arg = (arg << 8) | p[i];
          }
          p += n;
        } else if (ai != kAiIndefinite) {
          fault(Fault::kAdditionalInfo, major, ai);
          return nullptr;
        }
      }
      const bool indefinite = ai == kAiIndefinite;
      switch (major) {
        case kMajorUnsigned:
        case kMajorNegative:
          if (indefinite) {
            fault(Fault::kAdditionalInfo, major, ai);
            return nullptr;
          }
          break;
        case kMajorBytes:
        case kMajorText:
          p_ = p;
          if (!(indefinite ? chunks(major) : definiteString(Head{major, ai, arg}))) {
            return nullptr;
          }
          p = p_;
          break;
        case kMajorArray:
        case kMajorMap: {
          const bool map = major == kMajorMap;
          if (indefinite) {
            push({0, true, map});
            continue;
          }
          if (arg >= kLengthLimit) {
            fault(Fault::kTooLarge, major, arg);
            return nullptr;
          }
          if (arg > 0) {
            push({map ? 2 * arg : arg, false, map});
            continue;
          }
          break;
        }
        case kMajorTag:
          if (indefinite) {
            fault(Fault::kAdditionalInfo, major, ai);
            return nullptr;
          }
          push({1, false, false});
          continue;
        default:  // simple values and floats; the break byte was handled above
          if (ai == 24 && arg < 32) {
            fault(Fault::kSimpleValue, major, arg);
            return nullptr;
          }
          break;
      }
    }
    // One item is complete: count it in the containers it closes.
    while (depth > 0) {
      if (top.indefinite) {
        ++top.n;
        break;
      }
      if (--top.n > 0) {
        break;
      }
      if (--depth > 0) {
        top = outer[depth - 1];
      }
    }
    if (depth == 0) {
      return p;
    }
  }
}

Error Validator::error() const {
  switch (fault_) {
    case Fault::kUnexpectedEOF:
      return ErrUnexpectedEOF;
    case Fault::kUnexpectedBreak:
      return ErrUnexpectedBreak;
    case Fault::kMaxNested:
      return ErrMaxNestedLevel;
    case Fault::kAdditionalInfo:
      return errors::New("cbor: invalid additional information " + std::to_string(value_) +
                         " for type " + str(majorName(major_)));
    case Fault::kSimpleValue:
      return errors::New("cbor: invalid simple value " + std::to_string(value_) + " for type " +
                         str(majorName(major_)));
    case Fault::kTooLarge:
      return errors::New("cbor: " + str(majorName(major_)) + " length " + std::to_string(value_) +
                         " is too large, causing integer overflow");
    case Fault::kChunkType:
      return errors::New("cbor: wrong element type " + str(majorName(chunkMajor_)) +
                         " for indefinite-length " + str(majorName(major_)));
    case Fault::kChunkIndefinite:
      return errors::New("cbor: indefinite-length " + str(majorName(major_)) +
                         " chunk is not definite-length");
    case Fault::kNone:
      break;
  }
  return errors::New("cbor: internal error: no fault recorded");
}

}  // namespace

Status validate(std::span<const uint8_t> in, size_t* len) {
  if (in.empty()) {
    return ErrEOF;
  }
  Validator v(in.data(), in.data() + in.size());
  const uint8_t* end = v.run();
  if (end == nullptr) {
    return v.error();
  }
  *len = static_cast<size_t>(end - in.data());
  return errors::Ok();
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

std::span<const uint8_t> Decoder::readChunks() {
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
    if (!encoding::ValidUtf8(s.data(), s.size())) {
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
