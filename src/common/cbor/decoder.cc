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

  explicit Validator(const uint8_t* end) : end_(end) {}

  // run walks the item at `p` and returns its end, or null on a fault.
  const uint8_t* run(const uint8_t* p);
  Error error() const;

 private:
  // An open array, map or tag. For a definite container `n` counts the items still due, for
  // an indefinite one the items seen so far.
  struct Frame {
    uint64_t n;
    bool indefinite;
    bool map;
  };

  // Walk is the state of one walk: the cursor, the innermost open container in `top` (when
  // depth > 0) and the ones around it in `outer`. It lives in run()'s frame and the steps
  // below are inlined into it, so the cursor and the counter stay in registers: that matters
  // for the walk's speed.
  struct Walk {
    const uint8_t* p;
    Frame top;
    int depth;
    Frame outer[kMaxNestedLevels];
  };

  // What an item head leads to.
  enum class Step { kFault, kOpened, kComplete };

  [[gnu::always_inline]] static void push(Walk& w, Frame f) {
    if (w.depth > 0) {
      w.outer[w.depth - 1] = w.top;
    }
    ++w.depth;
    w.top = f;
  }
  [[gnu::always_inline]] static void pop(Walk& w) {
    if (--w.depth > 0) {
      w.top = w.outer[w.depth - 1];
    }
  }

  [[gnu::always_inline]] inline Step item(Walk& w);
  [[gnu::always_inline]] inline Step container(Walk& w, const Head& h);
  [[gnu::always_inline]] inline bool closeContainer(Walk& w);
  [[gnu::always_inline]] static inline bool completeItem(Walk& w);
  const uint8_t* string(const uint8_t* p, const Head& h);
  const uint8_t* definiteString(const uint8_t* p, const Head& h);
  const uint8_t* chunks(const uint8_t* p, uint8_t major);

  Step fault(Fault f, uint8_t major = 0, uint64_t value = 0) {
    fault_ = f;
    major_ = major;
    value_ = value;
    return Step::kFault;
  }
  bool headFault(HeadFault f, const Head& h) {
    fault(f == HeadFault::kShort ? Fault::kUnexpectedEOF : Fault::kAdditionalInfo, h.major, h.ai);
    return false;
  }

  const uint8_t* const end_;
  Fault fault_ = Fault::kNone;
  uint8_t major_ = 0;
  uint8_t chunkMajor_ = 0;
  uint64_t value_ = 0;
};

const uint8_t* Validator::run(const uint8_t* p) {
  Walk w;
  w.p = p;
  w.depth = 0;
  for (;;) {
    if (w.p == end_) {
      fault(Fault::kUnexpectedEOF);
      return nullptr;
    }
    if (*w.p == kBreak) {
      if (!closeContainer(w)) {
        return nullptr;
      }
    } else {
      const Step step = item(w);
      if (step == Step::kFault) {
        return nullptr;
      }
      if (step == Step::kOpened) {
        continue;
      }
    }
    if (completeItem(w)) {
      return w.p;
    }
  }
}

// item checks the item whose head is at the cursor: a scalar or a string is passed over
// whole, a container or tag is opened.
Validator::Step Validator::item(Walk& w) {
  if (w.depth >= kMaxNestedLevels) {
    return fault(Fault::kMaxNested);
  }
  Head h;
  if (const HeadFault f = ReadHead(w.p, end_, &h); f != HeadFault::kNone) {
    headFault(f, h);
    return Step::kFault;
  }
  switch (h.major) {
    case kMajorUnsigned:
    case kMajorNegative:
      if (h.indefinite()) {
        return fault(Fault::kAdditionalInfo, h.major, h.ai);
      }
      return Step::kComplete;
    case kMajorBytes:
    case kMajorText:
      w.p = string(w.p, h);
      return w.p == nullptr ? Step::kFault : Step::kComplete;
    case kMajorArray:
    case kMajorMap:
      return container(w, h);
    case kMajorTag:
      if (h.indefinite()) {
        return fault(Fault::kAdditionalInfo, h.major, h.ai);
      }
      push(w, {1, false, false});
      return Step::kOpened;
    default:  // simple values and floats; the break byte is not an item
      if (h.ai == 24 && h.arg < 32) {
        return fault(Fault::kSimpleValue, h.major, h.arg);
      }
      return Step::kComplete;
  }
}

// container opens an array or a map; an empty definite one is complete at once.
Validator::Step Validator::container(Walk& w, const Head& h) {
  const bool map = h.major == kMajorMap;
  if (h.indefinite()) {
    push(w, {0, true, map});
    return Step::kOpened;
  }
  if (h.arg >= kLengthLimit) {
    return fault(Fault::kTooLarge, h.major, h.arg);
  }
  if (h.arg == 0) {
    return Step::kComplete;
  }
  push(w, {map ? 2 * h.arg : h.arg, false, map});
  return Step::kOpened;
}

// closeContainer takes the break byte at the cursor, which must close an indefinite container
// after a whole number of items (of entries, for a map).
bool Validator::closeContainer(Walk& w) {
  if (w.depth == 0 || !w.top.indefinite || (w.top.map && w.top.n % 2 != 0)) {
    fault(Fault::kUnexpectedBreak);
    return false;
  }
  ++w.p;
  pop(w);
  return true;
}

// completeItem counts one complete item in the containers it closes, and tells whether that
// completes the walk. A closed container is one complete item of the enclosing one.
bool Validator::completeItem(Walk& w) {
  while (w.depth > 0) {
    if (w.top.indefinite) {
      ++w.top.n;
      break;
    }
    if (--w.top.n > 0) {
      break;
    }
    pop(w);
  }
  return w.depth == 0;
}

// string passes over the content of a byte or text string whose head was read.
const uint8_t* Validator::string(const uint8_t* p, const Head& h) {
  return h.indefinite() ? chunks(p, h.major) : definiteString(p, h);
}

const uint8_t* Validator::definiteString(const uint8_t* p, const Head& h) {
  if (h.arg >= kLengthLimit) {
    fault(Fault::kTooLarge, h.major, h.arg);
    return nullptr;
  }
  if (static_cast<uint64_t>(end_ - p) < h.arg) {
    fault(Fault::kUnexpectedEOF);
    return nullptr;
  }
  return p + h.arg;
}

// chunks passes over the definite-length chunks of an indefinite-length string and its break.
const uint8_t* Validator::chunks(const uint8_t* p, uint8_t major) {
  for (;;) {
    if (p == end_) {
      fault(Fault::kUnexpectedEOF);
      return nullptr;
    }
    if (*p == kBreak) {
      return p + 1;
    }
    if ((*p >> 5) != major) {
      chunkMajor_ = static_cast<uint8_t>(*p >> 5);
      fault(Fault::kChunkType, major);
      return nullptr;
    }
    if ((*p & 31) == kAiIndefinite) {
      fault(Fault::kChunkIndefinite, major);
      return nullptr;
    }
    Head c;
    if (const HeadFault f = ReadHead(p, end_, &c); f != HeadFault::kNone) {
      headFault(f, c);
      return nullptr;
    }
    p = definiteString(p, c);
    if (p == nullptr) {
      return nullptr;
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

Result<size_t> Validate(std::span<const uint8_t> in) {
  if (in.empty()) {
    return ErrEOF;
  }
  Validator v(in.data() + in.size());
  const uint8_t* end = v.run(in.data());
  if (end == nullptr) {
    return v.error();
  }
  return static_cast<size_t>(end - in.data());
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
        advance(h.arg);
        return;
      }
      while (!atBreak()) {
        advance(readHead().arg);
      }
      advance(1);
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
      while (!atBreak()) {
        skip();
      }
      advance(1);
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
  while (!atBreak()) {
    const Head c = readHead();
    joined_.insert(joined_.end(), p_, p_ + c.arg);
    advance(c.arg);
  }
  advance(1);
  return joined_;
}

uint64_t Decoder::countItems() const {
  Decoder probe(p_, end_);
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

void Decoder::outOfProportion(const Head& h, uint64_t n, size_t size) {
  const std::string need = n > std::numeric_limits<uint64_t>::max() / size
                               ? std::string("more than 2^64")
                               : std::to_string(n * size);
  fail(errors::New("cbor: " + str(majorName(h.major)) + " length " + std::to_string(n) + " needs " +
                   need + " bytes, more than a " + std::to_string(input_) +
                   "-byte input may take"));
}

void Decoder::floatOverflow(double v, TypeNameFn dst) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  fail(errors::New("cbor: floating-point number " + std::string(buf, r.ptr) + " overflows " +
                   destination(field_, dst)));
}

void Decoder::invalidUtf8() { fail(ErrInvalidUTF8); }

}  // namespace vorla::cbor::internal
