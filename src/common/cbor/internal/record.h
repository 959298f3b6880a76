// The CBOR layout of a record: the flattened leaves and the winners of name clashes come from
// platform/fields; here are the canonical key order and the encoded keys. Every table is a
// constant, so no start-up work and no locking is needed. Private to the cbor module.
#ifndef VORLA_COMMON_CBOR_INTERNAL_RECORD_H_
#define VORLA_COMMON_CBOR_INTERNAL_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/fields/fields.h"
#include "platform/fields/layout.h"

namespace vorla::cbor::internal {

using fields::At;
using fields::LeafInfo;

// keyLess is the canonical order of text keys: shorter encoded key first, then bytewise. The
// encoded length grows with the text length, and equal lengths have equal heads, so comparing
// the texts by length and then by unsigned bytes is the same order.
constexpr bool keyLess(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) {
      return x < y;
    }
  }
  return false;
}

template <size_t K, size_t N>
constexpr std::array<size_t, K> canonicalOrder(const std::array<LeafInfo, N>& d,
                                               std::array<size_t, K> idx) {
  for (size_t i = 1; i < K; ++i) {  // insertion sort: K is small and this runs at compile time
    for (size_t j = i; j > 0 && keyLess(d[idx[j]].name, d[idx[j - 1]].name); --j) {
      std::swap(idx[j], idx[j - 1]);
    }
  }
  return idx;
}

constexpr size_t textHeadLen(size_t n) { return n < 24 ? 1 : n < 256 ? 2 : n < 65536 ? 3 : 5; }

template <size_t K, size_t N>
constexpr size_t encodedKeysSize(const std::array<LeafInfo, N>& d,
                                 const std::array<size_t, K>& idx) {
  size_t n = 0;
  for (size_t i : idx) {
    n += textHeadLen(d[i].name.size()) + d[i].name.size();
  }
  return n;
}

template <size_t Bytes, size_t K, size_t N>
constexpr std::array<uint8_t, Bytes> encodedKeys(const std::array<LeafInfo, N>& d,
                                                 const std::array<size_t, K>& idx) {
  std::array<uint8_t, Bytes> out{};
  size_t w = 0;
  for (size_t i : idx) {
    const std::string_view name = d[i].name;
    const uint64_t n = name.size();
    const size_t hl = textHeadLen(n);
    if (hl == 1) {
      out[w++] = static_cast<uint8_t>(0x60 | n);
    } else {
      out[w++] = static_cast<uint8_t>(0x60 | (hl == 2 ? 24 : hl == 3 ? 25 : 26));
      for (size_t b = hl - 1; b > 0; --b) {
        out[w++] = static_cast<uint8_t>(n >> (8 * (b - 1)));
      }
    }
    for (char c : name) {
      out[w++] = static_cast<uint8_t>(c);
    }
  }
  return out;
}

template <size_t K, size_t N>
constexpr std::array<size_t, K + 1> encodedKeyOffsets(const std::array<LeafInfo, N>& d,
                                                      const std::array<size_t, K>& idx) {
  std::array<size_t, K + 1> off{};
  for (size_t j = 0; j < K; ++j) {
    off[j + 1] = off[j] + textHeadLen(d[idx[j]].name.size()) + d[idx[j]].name.size();
  }
  return off;
}

template <size_t K, size_t N>
constexpr bool anyOmittable(const std::array<LeafInfo, N>& d, const std::array<size_t, K>& idx) {
  for (size_t i : idx) {
    if (d[i].omittable) {
      return true;
    }
  }
  return false;
}

// RecordInfo is the CBOR layout of record R. Leaves are numbered in declaration order of the
// flattened table (All); kDecl lists the serialised ones in that order, kCanon in canonical
// key order; kKeys holds their encoded keys in canonical order, the j-th at
// [kKeyOffsets[j], kKeyOffsets[j+1]).
template <fields::Record R>
struct RecordInfo {
  using Layout = fields::Layout<R>;
  using All = typename Layout::Leaves;
  static constexpr const auto& kDesc = Layout::kLeaves;
  static constexpr size_t kN = Layout::kCount;
  static constexpr const auto& kDecl = Layout::kWinners;
  static constexpr const auto& kNames = Layout::kNames;
  static constexpr std::array<size_t, kN> kCanon = canonicalOrder(kDesc, kDecl);
  static constexpr size_t kKeyBytes = encodedKeysSize(kDesc, kCanon);
  static constexpr std::array<uint8_t, kKeyBytes> kKeys = encodedKeys<kKeyBytes>(kDesc, kCanon);
  static constexpr std::array<size_t, kN + 1> kKeyOffsets = encodedKeyOffsets(kDesc, kCanon);
  static constexpr bool kArrayForm = fields::TableOf<R>.arrayForm();
  static constexpr bool kFixedCount = !anyOmittable(kDesc, kDecl);
};

}  // namespace vorla::cbor::internal

#endif  // VORLA_COMMON_CBOR_INTERNAL_RECORD_H_
