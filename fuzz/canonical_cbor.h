// An independent judge of canonical CBOR for the fuzz targets: it reads the bytes by the rules
// the encoder promises (shortest heads, definite lengths, no tags, map keys in length-first
// order without repeats, well-formed UTF-8 text, only false, true and null as simple values,
// half-precision only for NaN and the infinities) without using the codec's own reader, so that
// a fault in the encoder or the decoder cannot hide itself.
#ifndef VORLA_FUZZ_CANONICAL_CBOR_H_
#define VORLA_FUZZ_CANONICAL_CBOR_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "platform/encoding/utf8.h"

namespace vorla::fuzz {

// CanonicalItem describes one canonical data item: its major type, its head's argument and
// where its bytes are in the input.
struct CanonicalItem {
  uint8_t major = 0;
  uint64_t arg = 0;
  std::span<const uint8_t> bytes;
};

// CanonicalReader walks canonical items; any departure from the canonical form ends the walk.
class CanonicalReader {
 public:
  explicit CanonicalReader(std::span<const uint8_t> b) : b_(b) {}

  // Head reads the head of the next item: its major type and argument (for major type 7 the
  // additional information), checking that it is canonical; a string's bytes are not read.
  std::optional<CanonicalItem> Head() {
    const size_t start = pos_;
    if (pos_ == b_.size()) {
      return std::nullopt;
    }
    const uint8_t initial = b_[pos_++];
    CanonicalItem it{static_cast<uint8_t>(initial >> 5), 0, {}};
    const uint8_t ai = initial & 0x1f;
    if (it.major == 7) {
      if (!simple(ai)) {
        return std::nullopt;
      }
      it.arg = ai;
    } else if (it.major == 6) {
      return std::nullopt;  // the encoder writes no tags
    } else {
      std::optional<uint64_t> arg = argument(ai);
      if (!arg.has_value()) {
        return std::nullopt;
      }
      it.arg = *arg;
    }
    it.bytes = b_.subspan(start, pos_ - start);
    return it;
  }

  // Item reads one whole canonical item, with everything it contains.
  std::optional<CanonicalItem> Item(int depth = 0) {
    const size_t start = pos_;
    std::optional<CanonicalItem> it = Head();
    if (!it.has_value() || depth > kMaxDepth) {
      return std::nullopt;
    }
    switch (it->major) {
      case 2:
      case 3:
        if (b_.size() - pos_ < it->arg ||
            (it->major == 3 && !encoding::ValidUtf8(b_.data() + pos_, it->arg))) {
          return std::nullopt;
        }
        pos_ += it->arg;
        break;
      case 4:
        for (uint64_t i = 0; i < it->arg; ++i) {
          if (!Item(depth + 1).has_value()) {
            return std::nullopt;
          }
        }
        break;
      case 5: {
        std::span<const uint8_t> previous;
        for (uint64_t i = 0; i < it->arg; ++i) {
          std::optional<CanonicalItem> key = Item(depth + 1);
          if (!key.has_value() || (i > 0 && !KeyBefore(previous, key->bytes)) ||
              !Item(depth + 1).has_value()) {
            return std::nullopt;
          }
          previous = key->bytes;
        }
        break;
      }
      default:
        break;
    }
    it->bytes = b_.subspan(start, pos_ - start);
    return it;
  }

  // KeyBefore is the canonical key order: shorter encoded key first, then bytewise.
  static bool KeyBefore(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) {
      return a.size() < b.size();
    }
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }

  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  static constexpr int kMaxDepth = 300;

  std::optional<uint64_t> argument(uint8_t ai) {
    if (ai < 24) {
      return ai;
    }
    if (ai > 27) {
      return std::nullopt;  // indefinite lengths and reserved values
    }
    const size_t width = size_t{1} << (ai - 24);
    if (b_.size() - pos_ < width) {
      return std::nullopt;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      v = v << 8 | b_[pos_++];
    }
    const uint64_t least = width == 1 ? 24 : uint64_t{1} << (4 * width);
    if (v < least) {
      return std::nullopt;
    }
    return v;
  }

  bool simple(uint8_t ai) {
    if (ai >= 20 && ai <= 22) {
      return true;  // false, true, null
    }
    const size_t width = ai == 25 ? 2 : ai == 26 ? 4 : ai == 27 ? 8 : 0;
    if (width == 0 || b_.size() - pos_ < width) {
      return false;
    }
    uint64_t bits = 0;
    for (size_t i = 0; i < width; ++i) {
      bits = bits << 8 | b_[pos_++];
    }
    if (width == 2) {
      return bits == 0x7e00 || bits == 0x7c00 || bits == 0xfc00;
    }
    double v = 0;
    if (width == 4) {
      float f = 0;
      const auto u = static_cast<uint32_t>(bits);
      std::memcpy(&f, &u, sizeof(f));
      v = f;
    } else {
      std::memcpy(&v, &bits, sizeof(v));
    }
    return std::isfinite(v);
  }

  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

// IsCanonical tells whether `b` is exactly one canonical data item.
inline bool IsCanonical(std::span<const uint8_t> b) {
  CanonicalReader r(b);
  return r.Item().has_value() && r.AtEnd();
}

}  // namespace vorla::fuzz

#endif  // VORLA_FUZZ_CANONICAL_CBOR_H_
