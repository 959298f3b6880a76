// The filling pass of the decoder: walks one validated data item and fills a destination.
// Private to the cbor module; use cbor::Unmarshal.
#ifndef VORLA_COMMON_CBOR_INTERNAL_DECODER_H_
#define VORLA_COMMON_CBOR_INTERNAL_DECODER_H_

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/cbor/internal/encoder.h"
#include "common/cbor/internal/record.h"
#include "common/cbor/internal/type_name.h"
#include "common/cbor/internal/wire.h"
#include "platform/encoding/utf8.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::cbor::internal {

using TypeNameFn = std::string (*)();
using RecordNameFn = std::string_view (*)();

// Decoder reads a data item that Validate() accepted, in [p, end): it never checks syntax,
// and debug builds check that it keeps within the item. Errors do not stop the walk: the
// first one is kept and returned at the end.
//
// What the destination allocates for lists, maps and strings is bounded by the item's size:
// at most kBytesPerInputByte times its length plus kBaseBytes in all. A one-byte null or empty
// map may stand for an element of a hundred bytes, so without the bound a few megabytes of
// input could claim gigabytes; a list that would pass it is refused before it is allocated.
class Decoder {
 public:
  static constexpr uint64_t kBytesPerInputByte = 16;
  static constexpr uint64_t kBaseBytes = 64 << 10;

  Decoder(const uint8_t* p, const uint8_t* end)
      : p_(p),
        end_(end),
        input_(static_cast<uint64_t>(end - p)),
        allowance_(kBytesPerInputByte * input_ + kBaseBytes) {}

  Head readHead() {
    assert(p_ < end_);
    Head h;
    [[maybe_unused]] const HeadFault f = ReadHead(p_, end_, &h);
    assert(f == HeadFault::kNone);
    return h;
  }
  void advance(size_t n) {
    assert(static_cast<size_t>(end_ - p_) >= n);
    p_ += n;
  }
  bool atBreak() const {
    assert(p_ < end_);
    return *p_ == kBreak;
  }
  bool atNull() const {
    assert(p_ < end_);
    return *p_ == kNull || *p_ == kUndefined;
  }
  void skipTags() {
    while ((peek() >> 5) == kMajorTag) {
      readHead();
    }
  }
  // skip passes over one item; skipContent over what follows an item's head.
  void skip() { skipContent(readHead()); }
  void skipContent(const Head& h);
  // readString returns the content of a byte or text string whose head was read; an
  // indefinite-length string is joined in a buffer that the next call reuses.
  std::span<const uint8_t> readString(const Head& h) {
    if (h.indefinite()) {
      return readChunks();
    }
    const std::span<const uint8_t> s(p_, static_cast<size_t>(h.arg));
    advance(s.size());
    return s;
  }
  // countItems counts the items of an indefinite-length array whose head was read, without
  // moving.
  uint64_t countItems() const;

  // matchField reads a record's map key and returns the index among `names` (declaration
  // order) of the unfilled field it selects, or -1 when the entry is to be skipped.
  int matchField(const std::string_view* names, size_t n, const bool* filled, RecordNameFn record);

  // allocate takes `n` elements of `size` bytes each, for the item whose head is `h`, from
  // what the destination may still allocate. When they do not fit it keeps the error and
  // returns false; the caller skips the item.
  bool allocate(const Head& h, uint64_t n, size_t size) {
    if (n <= allowance_ / size) {
      allowance_ -= n * size;
      return true;
    }
    outOfProportion(h, n, size);
    return false;
  }

  void fail(Error err) {
    if (errors_++ == 0) {
      first_.emplace(std::move(err));
    }
  }
  size_t errorCount() const { return errors_; }
  Status status() const {
    if (first_.has_value()) {
      return *first_;
    }
    return errors::Ok();
  }

  // Errors. `h` is the head of the offending item; names are computed only on failure.
  void mismatch(const Head& h, TypeNameFn dst, std::string_view detail = {});
  void overflow(const Head& h, TypeNameFn dst);
  void floatOverflow(double v, TypeNameFn dst);
  void invalidUtf8();
  void outOfProportion(const Head& h, uint64_t n, size_t size);

  // The record field being decoded, named in type errors.
  struct Field {
    RecordNameFn record = nullptr;
    std::string_view name;
  };
  Field enterField(RecordNameFn record, std::string_view name) {
    const Field outer = field_;
    field_ = {record, name};
    return outer;
  }
  void leaveField(Field outer) { field_ = outer; }

 private:
  std::span<const uint8_t> readChunks();
  uint8_t peek() const {
    assert(p_ < end_);
    return *p_;
  }

  const uint8_t* p_;
  const uint8_t* const end_;
  const uint64_t input_;
  uint64_t allowance_;
  size_t errors_ = 0;
  std::optional<Error> first_;
  Field field_;
  std::vector<uint8_t> joined_;
};

template <class T>
void decodeValue(Decoder& d, T& v);

template <class L>
void decodeLeaf(Decoder& d, typename L::Root& r) {
  if constexpr (L::kMayBeAbsent) {
    // Null for a field of an absent embedded record leaves the record absent.
    d.skipTags();
    if (d.atNull() && L::get(r) == nullptr) {
      d.advance(1);
      return;
    }
  }
  decodeValue(d, L::make(r));
}

template <class R>
struct RecordDecoders {
  using Info = RecordInfo<R>;
  using Fn = void (*)(Decoder&, R&);
  static constexpr std::array<Fn, Info::kN> kByDecl = []<size_t... J>(std::index_sequence<J...>) {
    return std::array<Fn, Info::kN>{&decodeLeaf<At<Info::kDecl[J], typename Info::All>>...};
  }
  (std::make_index_sequence<Info::kN>{});
};

template <class R>
void decodeRecordField(Decoder& d, R& r, size_t k) {
  const auto outer = d.enterField(&className<R>, RecordInfo<R>::kNames[k]);
  RecordDecoders<R>::kByDecl[k](d, r);
  d.leaveField(outer);
}

template <class R>
void decodeRecord(Decoder& d, R& r) {
  using Info = RecordInfo<R>;
  const Head h = d.readHead();
  if (h.major == kMajorMap) {
    std::array<bool, Info::kN + 1> filled{};
    for (uint64_t i = 0; h.indefinite() ? !d.atBreak() : i < h.arg; ++i) {
      const int k = d.matchField(Info::kNames.data(), Info::kN, filled.data(), &className<R>);
      if (k < 0) {
        d.skip();
        continue;
      }
      filled[static_cast<size_t>(k)] = true;
      decodeRecordField(d, r, static_cast<size_t>(k));
    }
    if (h.indefinite()) {
      d.advance(1);
    }
    return;
  }
  if constexpr (Info::kArrayForm) {
    if (h.major == kMajorArray) {
      const uint64_t n = h.indefinite() ? d.countItems() : h.arg;
      if (n != Info::kN) {
        d.mismatch(h, &typeName<R>,
                   std::to_string(n) + " items for " + std::to_string(Info::kN) + " fields");
        d.skipContent(h);
        return;
      }
      for (size_t k = 0; k < Info::kN; ++k) {
        decodeRecordField(d, r, k);
      }
      if (h.indefinite()) {
        d.advance(1);
      }
      return;
    }
  }
  d.mismatch(h, &typeName<R>);
  d.skipContent(h);
}

template <class I>
void decodeInteger(Decoder& d, I& v, TypeNameFn name) {
  const Head h = d.readHead();
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<I>::max());
  if (h.major == kMajorUnsigned) {
    if (h.arg > kMax) {
      d.overflow(h, name);
    } else {
      v = static_cast<I>(h.arg);
    }
  } else if (h.major == kMajorNegative) {
    // The value is -1 - arg; it fits a signed type exactly when arg <= max.
    if (!std::is_signed_v<I> || h.arg > kMax) {
      d.overflow(h, name);
    } else {
      v = static_cast<I>(-1 - static_cast<int64_t>(h.arg));
    }
  } else {
    d.mismatch(h, name);
    d.skipContent(h);
  }
}

template <class F>
void decodeFloat(Decoder& d, F& v) {
  const Head h = d.readHead();
  if (h.major == kMajorUnsigned) {
    v = static_cast<F>(h.arg);
  } else if (h.major == kMajorNegative) {
    // -1 - arg, rounded once: arg + 1 overflows only for the largest argument, -2^64.
    v = h.arg == std::numeric_limits<uint64_t>::max() ? static_cast<F>(-18446744073709551616.0)
                                                      : -static_cast<F>(h.arg + 1);
  } else if (h.major == kMajorSimple && h.ai >= kAiHalf && h.ai <= kAiDouble) {
    double x;
    if (h.ai == kAiHalf) {
      x = halfToDouble(static_cast<uint16_t>(h.arg));
    } else if (h.ai == kAiSingle) {
      x = std::bit_cast<float>(static_cast<uint32_t>(h.arg));
    } else {
      x = std::bit_cast<double>(h.arg);
    }
    if constexpr (std::is_same_v<F, float>) {
      if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) {
        d.floatOverflow(x, &typeName<F>);
        return;
      }
    }
    v = static_cast<F>(x);
  } else {
    d.mismatch(h, &typeName<F>);
    d.skipContent(h);
  }
}

template <class V>
void decodeSequence(Decoder& d, const Head& h, V& v) {
  if (!d.allocate(h, h.indefinite() ? d.countItems() : h.arg, sizeof(typename V::value_type))) {
    d.skipContent(h);
    return;
  }
  if (!h.indefinite()) {
    v.resize(static_cast<size_t>(h.arg));
    for (auto& x : v) {
      decodeValue(d, x);
    }
    return;
  }
  size_t i = 0;
  for (; !d.atBreak(); ++i) {
    if (i == v.size()) {
      v.emplace_back();
    }
    decodeValue(d, v[i]);
  }
  d.advance(1);
  v.resize(i);
}

template <class A>
void decodeFixedArray(Decoder& d, const Head& h, A& v) {
  size_t i = 0;
  for (; h.indefinite() ? !d.atBreak() : i < h.arg; ++i) {
    if (i < v.size()) {
      decodeValue(d, v[i]);
    } else {
      d.skip();
    }
  }
  if (h.indefinite()) {
    d.advance(1);
  }
  for (; i < v.size(); ++i) {
    v[i] = typename A::value_type{};
  }
}

template <class M>
void decodeMap(Decoder& d, const Head& h, M& m) {
  // A tree node holds an entry and, on a 64-bit machine, four words besides.
  if (!d.allocate(h, h.indefinite() ? d.countItems() / 2 : h.arg,
                  sizeof(typename M::value_type) + 4 * sizeof(void*))) {
    d.skipContent(h);
    return;
  }
  for (uint64_t i = 0; h.indefinite() ? !d.atBreak() : i < h.arg; ++i) {
    typename M::key_type key{};
    const size_t before = d.errorCount();
    decodeValue(d, key);
    if (d.errorCount() != before) {
      d.skip();
      continue;
    }
    typename M::mapped_type value{};
    decodeValue(d, value);
    m.insert_or_assign(std::move(key), std::move(value));
  }
  if (h.indefinite()) {
    d.advance(1);
  }
}

template <class T>
void decodeValue(Decoder& d, T& v) {
  d.skipTags();
  if (d.atNull()) {
    d.advance(1);
    if constexpr (fields::IsOptional<T>) {
      v.reset();
    } else if constexpr (fields::IsVector<T> || fields::IsMap<T>) {
      v.clear();
    }
    return;
  }
  if constexpr (fields::IsOptional<T>) {
    if (!v.has_value()) {
      v.emplace();
    }
    decodeValue(d, *v);
  } else if constexpr (BinaryForm<T>) {
    const Head h = d.readHead();
    if (h.major != kMajorBytes) {
      d.mismatch(h, &typeName<T>);
      d.skipContent(h);
      return;
    }
    Status s = v.UnmarshalBinary(d.readString(h));
    if (!s.ok()) {
      d.fail(s.error());
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    const Head h = d.readHead();
    if (h.major == kMajorSimple && (h.ai == (kFalse & 31) || h.ai == (kTrue & 31))) {
      v = h.ai == (kTrue & 31);
    } else {
      d.mismatch(h, &typeName<T>);
      d.skipContent(h);
    }
  } else if constexpr (Integer<T>) {
    decodeInteger(d, v, &typeName<T>);
  } else if constexpr (std::is_enum_v<T>) {
    auto u = static_cast<std::underlying_type_t<T>>(v);
    decodeInteger(d, u, &typeName<T>);
    v = static_cast<T>(u);
  } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
    decodeFloat(d, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    const Head h = d.readHead();
    if (h.major != kMajorText) {
      d.mismatch(h, &typeName<T>);
      d.skipContent(h);
      return;
    }
    const std::span<const uint8_t> s = d.readString(h);
    if (!encoding::ValidUtf8(s.data(), s.size())) {
      d.invalidUtf8();
      return;
    }
    if (!d.allocate(h, s.size(), 1)) {
      return;
    }
    v.assign(reinterpret_cast<const char*>(s.data()), s.size());
  } else if constexpr (fields::IsVector<T>) {
    const Head h = d.readHead();
    if constexpr (std::is_same_v<T, fields::Bytes>) {
      if (h.major == kMajorBytes) {
        const std::span<const uint8_t> s = d.readString(h);
        if (d.allocate(h, s.size(), 1)) {
          v.assign(s.begin(), s.end());
        }
        return;
      }
    }
    if (h.major != kMajorArray) {
      d.mismatch(h, &typeName<T>);
      d.skipContent(h);
      return;
    }
    decodeSequence(d, h, v);
  } else if constexpr (fields::IsArray<T>) {
    // A byte string does not fill a fixed byte array: only a binary form may give it meaning.
    const Head h = d.readHead();
    if (h.major != kMajorArray) {
      d.mismatch(h, &typeName<T>);
      d.skipContent(h);
      return;
    }
    decodeFixedArray(d, h, v);
  } else if constexpr (fields::IsMap<T>) {
    static_assert(!std::is_floating_point_v<typename T::key_type>,
                  "cbor: floating-point map keys are not supported");
    const Head h = d.readHead();
    if (h.major != kMajorMap) {
      d.mismatch(h, &typeName<T>);
      d.skipContent(h);
      return;
    }
    decodeMap(d, h, v);
  } else if constexpr (fields::Record<T>) {
    decodeRecord(d, v);
  } else {
    static_assert(kUnsupported<T>, "cbor: unsupported type");
  }
}

}  // namespace vorla::cbor::internal

#endif  // VORLA_COMMON_CBOR_INTERNAL_DECODER_H_
