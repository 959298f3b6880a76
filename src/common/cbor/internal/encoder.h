// The canonical encoder: writes any value of the system into a pooled buffer. Private to the
// cbor module; use cbor::Marshal.
#ifndef VORLA_COMMON_CBOR_INTERNAL_ENCODER_H_
#define VORLA_COMMON_CBOR_INTERNAL_ENCODER_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/cbor/internal/record.h"
#include "common/cbor/internal/wire.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"

namespace vorla::cbor::internal {

// FallibleBinaryForm: a binary form whose MarshalBinary reports errors. Such an error is a
// programming fault, so Marshal aborts on it.
template <class T>
concept FallibleBinaryForm = requires(const T& c, T& m, std::span<const uint8_t> b) {
  { c.MarshalBinary() } -> std::same_as<Result<std::vector<uint8_t>>>;
  { m.UnmarshalBinary(b) } -> std::same_as<Status>;
};

template <class T>
concept BinaryForm = fields::BinaryForm<T> || FallibleBinaryForm<T>;

// Integer: the integer types CBOR carries as numbers (not bool, not the character types).
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                  !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <class T>
inline constexpr bool kIsByteArray = false;
template <size_t N>
inline constexpr bool kIsByteArray<std::array<uint8_t, N>> = true;

template <class T>
inline constexpr bool kUnsupported = false;

// MapEntry locates one encoded map entry in the output: key at [begin, begin+keyLen), value up
// to end.
struct MapEntry {
  size_t begin;
  size_t keyLen;
  size_t end;
};

// Scratch holds the reusable buffers of one encoding. Scratches are pooled per thread.
struct Scratch {
  std::vector<uint8_t> out;
  std::vector<uint8_t> tmp;       // copy of a map's entries while they are reordered
  std::vector<MapEntry> entries;  // a stack: nested maps push above their parent's entries
};

Scratch* acquireScratch();
void releaseScratch(Scratch* s) noexcept;

// ScratchLease borrows a Scratch from this thread's pool for the lifetime of one encoding.
class ScratchLease {
 public:
  ScratchLease() : s_(acquireScratch()) {}
  ~ScratchLease() { releaseScratch(s_); }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& get() { return *s_; }

 private:
  Scratch* s_;
};

class Encoder {
 public:
  explicit Encoder(Scratch& s) : s_(s), out_(s.out) {}

  void head(uint8_t major, uint64_t n) {
    const auto m = static_cast<uint8_t>(major << 5);
    if (n < 24) {
      out_.push_back(static_cast<uint8_t>(m | n));
      return;
    }
    uint8_t b[9];
    size_t len;
    if (n <= 0xff) {
      b[0] = m | 24;
      len = 2;
    } else if (n <= 0xffff) {
      b[0] = m | 25;
      len = 3;
    } else if (n <= 0xffffffff) {
      b[0] = m | 26;
      len = 5;
    } else {
      b[0] = m | 27;
      len = 9;
    }
    for (size_t i = len - 1; i > 0; --i, n >>= 8) {
      b[i] = static_cast<uint8_t>(n);
    }
    out_.insert(out_.end(), b, b + len);
  }
  void byte(uint8_t b) { out_.push_back(b); }
  void raw(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  void byteString(std::span<const uint8_t> b) {
    head(kMajorBytes, b.size());
    raw(b.data(), b.size());
  }
  void textString(std::string_view s) {
    head(kMajorText, s.size());
    raw(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  void float32(float f);
  void float64(double f);

  size_t size() const { return out_.size(); }
  std::vector<MapEntry>& entries() { return s_.entries; }
  // sortEntries puts the entries entries()[base..] (written from regionStart onwards) into
  // canonical key order and pops them.
  void sortEntries(size_t regionStart, size_t base);

 private:
  Scratch& s_;
  std::vector<uint8_t>& out_;
};

template <class T>
void encodeValue(Encoder& e, const T& v);

[[noreturn]] void marshalFailed(const Error& err);

template <class T>
bool omitted(const T& v) {
  if constexpr (FallibleBinaryForm<T>) {
    return false;  // a value with its own form is never empty
  } else {
    return fields::IsEmpty(v);
  }
}

template <class L>
bool leafPresent(const typename L::Root& r) {
  const auto* m = L::get(r);
  if (m == nullptr) {
    return false;
  }
  if constexpr (L::kOmitEmpty) {
    return !omitted(*m);
  } else {
    return true;
  }
}

template <class R, size_t J>
void encodeMapField(Encoder& e, const R& r) {
  using Info = RecordInfo<R>;
  using L = At<Info::kCanon[J], typename Info::All>;
  if (Info::kFixedCount || leafPresent<L>(r)) {
    e.raw(Info::kKeys.data() + Info::kKeyOffsets[J],
          Info::kKeyOffsets[J + 1] - Info::kKeyOffsets[J]);
    encodeValue(e, *L::get(r));
  }
}

template <class R, size_t J>
void encodeArrayField(Encoder& e, const R& r) {
  using Info = RecordInfo<R>;
  using L = At<Info::kDecl[J], typename Info::All>;
  const auto* m = L::get(r);
  if (m == nullptr) {
    e.byte(kNull);
  } else {
    encodeValue(e, *m);
  }
}

template <class R>
void encodeRecord(Encoder& e, const R& r) {
  using Info = RecordInfo<R>;
  if constexpr (Info::kArrayForm) {
    e.head(kMajorArray, Info::kN);
    [&]<size_t... J>(std::index_sequence<J...>) { (encodeArrayField<R, J>(e, r), ...); }
    (std::make_index_sequence<Info::kN>{});
  } else {
    size_t count = Info::kN;
    if constexpr (!Info::kFixedCount) {
      count = [&]<size_t... J>(std::index_sequence<J...>) {
        return (size_t{0} + ... +
                (leafPresent<At<Info::kCanon[J], typename Info::All>>(r) ? 1 : 0));
      }
      (std::make_index_sequence<Info::kN>{});
    }
    e.head(kMajorMap, count);
    [&]<size_t... J>(std::index_sequence<J...>) { (encodeMapField<R, J>(e, r), ...); }
    (std::make_index_sequence<Info::kN>{});
  }
}

template <class M>
void encodeMap(Encoder& e, const M& m) {
  e.head(kMajorMap, m.size());
  if (m.size() < 2) {
    for (const auto& [k, v] : m) {
      encodeValue(e, k);
      encodeValue(e, v);
    }
    return;
  }
  // Entries are written in the map's own order, then reordered in place by their encoded keys.
  const size_t regionStart = e.size();
  const size_t base = e.entries().size();
  for (const auto& [k, v] : m) {
    const size_t begin = e.size();
    encodeValue(e, k);
    const size_t keyLen = e.size() - begin;
    encodeValue(e, v);
    e.entries().push_back({begin, keyLen, e.size()});
  }
  e.sortEntries(regionStart, base);
}

template <class T>
void encodeValue(Encoder& e, const T& v) {
  if constexpr (fields::IsOptional<T>) {
    if (!v.has_value()) {
      e.byte(kNull);
    } else {
      encodeValue(e, *v);
    }
  } else if constexpr (fields::BinaryForm<T>) {
    e.byteString(v.MarshalBinary());
  } else if constexpr (FallibleBinaryForm<T>) {
    Result<std::vector<uint8_t>> b = v.MarshalBinary();
    if (!b.ok()) {
      marshalFailed(b.error());
    }
    e.byteString(*b);
  } else if constexpr (std::is_same_v<T, bool>) {
    e.byte(v ? kTrue : kFalse);
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        // -1 - v, computed without overflow for the most negative value.
        e.head(kMajorNegative, ~static_cast<uint64_t>(static_cast<int64_t>(v)));
        return;
      }
    }
    e.head(kMajorUnsigned, static_cast<uint64_t>(v));
  } else if constexpr (std::is_enum_v<T>) {
    encodeValue(e, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_same_v<T, float>) {
    e.float32(v);
  } else if constexpr (std::is_same_v<T, double>) {
    e.float64(v);
  } else if constexpr (std::is_same_v<T, fields::Bytes> || kIsByteArray<T>) {
    e.byteString(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    e.textString(v);
  } else if constexpr (fields::IsVector<T> || fields::IsArray<T>) {
    e.head(kMajorArray, v.size());
    for (const auto& x : v) {
      encodeValue(e, x);
    }
  } else if constexpr (fields::IsMap<T>) {
    encodeMap(e, v);
  } else if constexpr (fields::Record<T>) {
    encodeRecord(e, v);
  } else {
    static_assert(kUnsupported<T>, "cbor: unsupported type");
  }
}

}  // namespace vorla::cbor::internal

#endif  // VORLA_COMMON_CBOR_INTERNAL_ENCODER_H_
