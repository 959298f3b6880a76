// Compile-time layout of a record for CBOR: its field table flattened through embedded
// records, name clashes resolved, and the canonical key order with the encoded keys. Every
// table here is a constant, so no start-up work and no locking is needed. Private to the cbor
// module.
#ifndef VORLA_COMMON_CBOR_INTERNAL_RECORD_H_
#define VORLA_COMMON_CBOR_INTERNAL_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/fields/fields.h"

namespace vorla::cbor::internal {

template <class... Ts>
struct TypeList {
  static constexpr size_t size = sizeof...(Ts);
};

template <class... Ls>
struct ConcatT;
template <>
struct ConcatT<> {
  using type = TypeList<>;
};
template <class... A>
struct ConcatT<TypeList<A...>> {
  using type = TypeList<A...>;
};
template <class... A, class... B, class... Rest>
struct ConcatT<TypeList<A...>, TypeList<B...>, Rest...> {
  using type = typename ConcatT<TypeList<A..., B...>, Rest...>::type;
};

template <size_t I, class L>
struct AtT;
template <size_t I, class... Ts>
struct AtT<I, TypeList<Ts...>> {
  using type = std::tuple_element_t<I, std::tuple<Ts...>>;
};
template <size_t I, class L>
using At = typename AtT<I, L>::type;

// A path reaches a (possibly embedded) record from the root record R. get() yields null when
// an embedded optional record on the way is absent; make() creates such records.
template <class R>
struct RootPath {
  using Root = R;
  using Type = R;
  static constexpr bool kMayBeAbsent = false;
  static const R* get(const R& r) { return &r; }
  static R& make(R& r) { return r; }
};

template <class Parent, size_t I>
struct EmbedPath {
  using Root = typename Parent::Root;
  using Holder = typename Parent::Type;
  static constexpr const auto& kField = std::get<I>(fields::TableOf<Holder>.fields);
  using Declared = typename std::remove_cvref_t<decltype(kField)>::Member;
  static constexpr bool kOptional = fields::IsOptional<Declared>;
  using Type =
      typename std::conditional_t<kOptional, Declared, std::optional<Declared>>::value_type;
  static_assert(fields::Record<Type>, "cbor: an embedded field must be a record");
  static constexpr bool kMayBeAbsent = Parent::kMayBeAbsent || kOptional;

  static const Type* get(const Root& r) {
    const Holder* h = Parent::get(r);
    if (h == nullptr) {
      return nullptr;
    }
    const Declared& m = h->*kField.member;
    if constexpr (kOptional) {
      return m.has_value() ? &*m : nullptr;
    } else {
      return &m;
    }
  }
  static Type& make(Root& r) {
    Declared& m = Parent::make(r).*kField.member;
    if constexpr (kOptional) {
      if (!m.has_value()) {
        m.emplace();
      }
      return *m;
    } else {
      return m;
    }
  }
};

// Leaf is a serialised field: member I of the record reached by Parent, at nesting Depth
// (0 for the root record's own fields).
template <class Parent, size_t I, size_t Depth>
struct Leaf {
  using Root = typename Parent::Root;
  using Holder = typename Parent::Type;
  static constexpr const auto& kField = std::get<I>(fields::TableOf<Holder>.fields);
  using Member = typename std::remove_cvref_t<decltype(kField)>::Member;
  static constexpr std::string_view kName = kField.name;
  static constexpr size_t kDepth = Depth;
  static constexpr bool kExplicitKey = kField.explicitKey();
  static constexpr bool kOmitEmpty = kField.omitEmpty();
  static constexpr bool kMayBeAbsent = Parent::kMayBeAbsent;

  static const Member* get(const Root& r) {
    const Holder* h = Parent::get(r);
    return h == nullptr ? nullptr : &(h->*kField.member);
  }
  static Member& make(Root& r) { return Parent::make(r).*kField.member; }
};

template <class Path, size_t Depth>
struct LeavesOfT;

template <class Path, size_t Depth, size_t I>
constexpr auto leavesOfField() {
  constexpr const auto& f = std::get<I>(fields::TableOf<typename Path::Type>.fields);
  if constexpr (f.embedded()) {
    return typename LeavesOfT<EmbedPath<Path, I>, Depth + 1>::type{};
  } else {
    return TypeList<Leaf<Path, I, Depth>>{};
  }
}

template <class Path, size_t Depth, size_t... I>
auto leavesOfFields(std::index_sequence<I...>) ->
    typename ConcatT<decltype(leavesOfField<Path, Depth, I>())...>::type;

// LeavesOfT::type lists the leaves reached through Path in declaration order, embedded
// records flattened in place.
template <class Path, size_t Depth>
struct LeavesOfT {
  using type = decltype(leavesOfFields<Path, Depth>(
      std::make_index_sequence<
          std::remove_cvref_t<decltype(fields::TableOf<typename Path::Type>)>::size>{}));
};

struct LeafDesc {
  std::string_view name;
  size_t depth;
  bool explicitKey;
  bool omittable;  // may be left out of a map: omit-empty, or inside an optional embedded record
};

template <class... Ls>
constexpr std::array<LeafDesc, sizeof...(Ls)> describe(TypeList<Ls...>) {
  return {LeafDesc{Ls::kName, Ls::kDepth, Ls::kExplicitKey, Ls::kOmitEmpty || Ls::kMayBeAbsent}...};
}

// resolveClashes keeps, for every wire name, the field nested least deeply; at equal depth the
// one field with an explicit key; if that still leaves more than one, none of them.
template <size_t N>
constexpr std::array<bool, N> resolveClashes(const std::array<LeafDesc, N>& d) {
  std::array<bool, N> keep{};
  for (size_t i = 0; i < N; ++i) {
    size_t minDepth = d[i].depth;
    for (size_t j = 0; j < N; ++j) {
      if (d[j].name == d[i].name && d[j].depth < minDepth) {
        minDepth = d[j].depth;
      }
    }
    if (d[i].depth != minDepth) {
      continue;
    }
    size_t atDepth = 0;
    size_t explicitAtDepth = 0;
    for (size_t j = 0; j < N; ++j) {
      if (d[j].name == d[i].name && d[j].depth == minDepth) {
        ++atDepth;
        explicitAtDepth += d[j].explicitKey ? 1 : 0;
      }
    }
    keep[i] = atDepth == 1 || (explicitAtDepth == 1 && d[i].explicitKey);
  }
  return keep;
}

template <size_t N>
constexpr size_t countKept(const std::array<bool, N>& keep) {
  size_t n = 0;
  for (bool k : keep) {
    n += k ? 1 : 0;
  }
  return n;
}

template <size_t K, size_t N>
constexpr std::array<size_t, K> keptIndices(const std::array<bool, N>& keep) {
  std::array<size_t, K> out{};
  size_t n = 0;
  for (size_t i = 0; i < N; ++i) {
    if (keep[i]) {
      out[n++] = i;
    }
  }
  return out;
}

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
constexpr std::array<size_t, K> canonicalOrder(const std::array<LeafDesc, N>& d,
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
constexpr size_t encodedKeysSize(const std::array<LeafDesc, N>& d,
                                 const std::array<size_t, K>& idx) {
  size_t n = 0;
  for (size_t i : idx) {
    n += textHeadLen(d[i].name.size()) + d[i].name.size();
  }
  return n;
}

template <size_t Bytes, size_t K, size_t N>
constexpr std::array<uint8_t, Bytes> encodedKeys(const std::array<LeafDesc, N>& d,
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
constexpr std::array<size_t, K + 1> encodedKeyOffsets(const std::array<LeafDesc, N>& d,
                                                      const std::array<size_t, K>& idx) {
  std::array<size_t, K + 1> off{};
  for (size_t j = 0; j < K; ++j) {
    off[j + 1] = off[j] + textHeadLen(d[idx[j]].name.size()) + d[idx[j]].name.size();
  }
  return off;
}

template <size_t K, size_t N>
constexpr bool anyOmittable(const std::array<LeafDesc, N>& d, const std::array<size_t, K>& idx) {
  for (size_t i : idx) {
    if (d[i].omittable) {
      return true;
    }
  }
  return false;
}

template <size_t K, size_t N>
constexpr std::array<std::string_view, K> namesOf(const std::array<LeafDesc, N>& d,
                                                  const std::array<size_t, K>& idx) {
  std::array<std::string_view, K> out{};
  for (size_t j = 0; j < K; ++j) {
    out[j] = d[idx[j]].name;
  }
  return out;
}

// RecordInfo is the CBOR layout of record R. Leaves are numbered in declaration order of the
// flattened table (All); kDecl lists the serialised ones in that order, kCanon in canonical
// key order; kKeys holds their encoded keys in canonical order, the j-th at
// [kKeyOffsets[j], kKeyOffsets[j+1]).
template <fields::Record R>
struct RecordInfo {
  using All = typename LeavesOfT<RootPath<R>, 0>::type;
  static constexpr std::array<LeafDesc, All::size> kDesc = describe(All{});
  static constexpr std::array<bool, All::size> kKeep = resolveClashes(kDesc);
  static constexpr size_t kN = countKept(kKeep);
  static constexpr std::array<size_t, kN> kDecl = keptIndices<kN>(kKeep);
  static constexpr std::array<size_t, kN> kCanon = canonicalOrder(kDesc, kDecl);
  static constexpr std::array<std::string_view, kN> kNames = namesOf(kDesc, kDecl);
  static constexpr size_t kKeyBytes = encodedKeysSize(kDesc, kCanon);
  static constexpr std::array<uint8_t, kKeyBytes> kKeys = encodedKeys<kKeyBytes>(kDesc, kCanon);
  static constexpr std::array<size_t, kN + 1> kKeyOffsets = encodedKeyOffsets(kDesc, kCanon);
  static constexpr bool kArrayForm = fields::TableOf<R>.arrayForm();
  static constexpr bool kFixedCount = !anyOmittable(kDesc, kDecl);
};

}  // namespace vorla::cbor::internal

#endif  // VORLA_COMMON_CBOR_INTERNAL_RECORD_H_
