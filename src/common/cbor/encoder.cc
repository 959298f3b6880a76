/*
 * Holds the out-of-line parts of the encoder: reuse of scratch buffers, float encoding and the
 * ordering of map entries. Each thread has its own pool, from which acquireScratch takes a scratch
 * and to which releaseScratch may return it. Map entries are already in the output when
 * sortEntries rearranges them in place.
 */
#include "common/cbor/internal/encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vorla::cbor::internal {
namespace {

// Buffers that grew beyond this are not kept for reuse, so that one large encoding does not
// pin its memory for the life of the thread.
constexpr size_t kKeepCapacity = size_t{1} << 20;
constexpr size_t kKeepScratches = 4;

struct Pool {
  std::vector<std::unique_ptr<Scratch>> free;
};

thread_local Pool pool;

// writeNonFinite writes NaN and the infinities in their three-byte half-precision form.
bool writeNonFinite(Encoder& e, double f) {
  uint8_t second;
  if (std::isnan(f)) {
    second = 0x7e;
  } else if (std::isinf(f)) {
    second = std::signbit(f) ? 0xfc : 0x7c;
  } else {
    return false;
  }
  e.byte(0xf9);
  e.byte(second);
  e.byte(0x00);
  return true;
}

}  // namespace

Scratch* acquireScratch() {
  auto& free = pool.free;
  if (free.empty()) {
    return new Scratch;
  }
  Scratch* s = free.back().release();
  free.pop_back();
  return s;
}

// Takes ownership at once, so a scratch that is not kept is deleted on the early return. Clearing
// leaves the capacity for the next use.
void releaseScratch(Scratch* s) noexcept {
  std::unique_ptr<Scratch> owned(s);
  auto& free = pool.free;
  if (free.size() >= kKeepScratches || s->out.capacity() > kKeepCapacity ||
      s->tmp.capacity() > kKeepCapacity || s->entries.capacity() > kKeepCapacity) {
    return;
  }
  s->out.clear();
  s->tmp.clear();
  s->entries.clear();
  free.push_back(std::move(owned));
}

void Encoder::float32(float f) {
  if (writeNonFinite(*this, f)) {
    return;
  }
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint8_t b[5] = {0xfa, static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                        static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  raw(b, sizeof b);
}

void Encoder::float64(double f) {
  if (writeNonFinite(*this, f)) {
    return;
  }
  uint64_t bits = std::bit_cast<uint64_t>(f);
  uint8_t b[9];
  b[0] = 0xfb;
  for (size_t i = 8; i > 0; --i, bits >>= 8) {
    b[i] = static_cast<uint8_t>(bits);
  }
  raw(b, sizeof b);
}

// Orders the entries from index base on and leaves earlier ones alone. Shorter keys come first and
// equal lengths compare by bytes, so b, aa, a become a, b, aa. The entries must fill the output
// from regionStart to its end without gaps.
void Encoder::sortEntries(size_t regionStart, size_t base) {
  std::vector<MapEntry>& entries = s_.entries;
  const uint8_t* buf = out_.data();
  const auto less = [buf](const MapEntry& a, const MapEntry& b) {
    if (a.keyLen != b.keyLen) {
      return a.keyLen < b.keyLen;
    }
    return std::memcmp(buf + a.begin, buf + b.begin, a.keyLen) < 0;
  };
  const auto first = entries.begin() + static_cast<std::ptrdiff_t>(base);
  if (!std::is_sorted(first, entries.end(), less)) {
    std::sort(first, entries.end(), less);
    std::vector<uint8_t>& tmp = s_.tmp;
    // Entries are copied back from this snapshot, since moving them within one buffer would
    // overwrite some that are still to be read.
    tmp.assign(out_.begin() + static_cast<std::ptrdiff_t>(regionStart), out_.end());
    uint8_t* w = out_.data() + regionStart;
    for (auto it = first; it != entries.end(); ++it) {
      const size_t n = it->end - it->begin;
      std::memcpy(w, tmp.data() + (it->begin - regionStart), n);
      w += n;
    }
  }
  entries.resize(base);
}

void marshalFailed(const Error& err) {
  errors::Abort("common/cbor: failed to marshal: " + err.Message());
}

}  // namespace vorla::cbor::internal
