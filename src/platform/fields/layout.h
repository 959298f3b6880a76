// The flattened layout of a record, computed once for every codec: the fields of embedded
// records count as the enclosing record's own ("leaves", in declaration order, depth first).
// When two leaves share a wire name the less deeply nested one wins; at equal depth the one
// field with an explicit key wins over those named after their declaration; if that still
// leaves more than one, none of them takes part. Everything here is a compile-time constant,
// so no start-up work and no locking is needed. Each codec adds its own key order.
#ifndef VORLA_PLATFORM_FIELDS_LAYOUT_H_
#define VORLA_PLATFORM_FIELDS_LAYOUT_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/fields/fields.h"

namespace vorla::fields {

template <class... Ts>
struct TypeList {
  static constexpr size_t size = sizeof...(Ts);
};

namespace internal {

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

}  // namespace internal

// At is the I-th type of a TypeList.
template <size_t I, class L>
using At = typename internal::AtT<I, L>::type;

namespace internal {

// A path reaches a (possibly embedded) record from the root record. get() yields null when an
// optional embedded record on the way is absent; make() creates such records.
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
  static constexpr const auto& kField = std::get<I>(TableOf<Holder>.fields);
  using Declared = typename std::remove_cvref_t<decltype(kField)>::Member;
  static constexpr bool kOptional = IsOptional<Declared>;
  using Type =
      typename std::conditional_t<kOptional, Declared, std::optional<Declared>>::value_type;
  static_assert(Record<Type>, "fields: only records and optional records can be embedded");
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

}  // namespace internal

// Leaf is one flattened field: member I of the record that Parent reaches, at nesting Depth
// (0 for the root record's own fields). get() gives the member of a root record, or null when
// an optional embedded record on the way is absent; make() gives it, creating such records.
template <class Parent, size_t I, size_t Depth>
struct Leaf {
  using Root = typename Parent::Root;
  using Holder = typename Parent::Type;
  static constexpr const auto& kField = std::get<I>(TableOf<Holder>.fields);
  using Member = typename std::remove_cvref_t<decltype(kField)>::Member;
  static constexpr std::string_view kName = kField.name;
  static constexpr size_t kDepth = Depth;
  static constexpr bool kExplicitKey = kField.explicitKey();
  static constexpr bool kOmitEmpty = kField.omitEmpty();
  // An optional embedded record on the way may be absent, and the leaf with it.
  static constexpr bool kMayBeAbsent = Parent::kMayBeAbsent;

  static const Member* get(const Root& r) {
    const Holder* h = Parent::get(r);
    return h == nullptr ? nullptr : &(h->*kField.member);
  }
  static Member& make(Root& r) { return Parent::make(r).*kField.member; }
};

namespace internal {

template <class Path, size_t Depth>
struct LeavesOfT;

template <class Path, size_t Depth, size_t I>
constexpr auto leavesOfField() {
  constexpr const auto& f = std::get<I>(TableOf<typename Path::Type>.fields);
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
          std::remove_cvref_t<decltype(TableOf<typename Path::Type>)>::size>{}));
};

}  // namespace internal

// LeafInfo is what the clash rule and the codecs' key orders look at.
struct LeafInfo {
  std::string_view name;
  size_t depth = 0;
  bool explicitKey = false;
  bool omittable = false;  // may be left out of a map: omit-empty, or under an optional embed
};

namespace internal {

template <class... Ls>
constexpr std::array<LeafInfo, sizeof...(Ls)> describe(TypeList<Ls...>) {
  return {LeafInfo{Ls::kName, Ls::kDepth, Ls::kExplicitKey, Ls::kOmitEmpty || Ls::kMayBeAbsent}...};
}

template <size_t N>
constexpr std::array<bool, N> resolveClashes(const std::array<LeafInfo, N>& d) {
  std::array<bool, N> wins{};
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
    wins[i] = atDepth == 1 || (explicitAtDepth == 1 && d[i].explicitKey);
  }
  return wins;
}

template <size_t N>
constexpr size_t countWinners(const std::array<bool, N>& wins) {
  size_t n = 0;
  for (bool w : wins) {
    n += w ? 1 : 0;
  }
  return n;
}

template <size_t K, size_t N>
constexpr std::array<size_t, K> winnerIndices(const std::array<bool, N>& wins) {
  std::array<size_t, K> out{};
  size_t n = 0;
  for (size_t i = 0; i < N; ++i) {
    if (wins[i]) {
      out[n++] = i;
    }
  }
  return out;
}

template <size_t K, size_t N>
constexpr std::array<std::string_view, K> namesOf(const std::array<LeafInfo, N>& d,
                                                  const std::array<size_t, K>& idx) {
  std::array<std::string_view, K> out{};
  for (size_t j = 0; j < K; ++j) {
    out[j] = d[idx[j]].name;
  }
  return out;
}

}  // namespace internal

// Layout is the flattened layout of record R. Leaves lists every leaf in declaration order
// (kLeaves describes them); the winners of the clash rule are the ones that are written and
// read: kCount of them, kWinners their indices in Leaves (declaration order), kNames their
// wire names, Winner<J> the J-th as a type.
template <Record R>
struct Layout {
  using Leaves = typename internal::LeavesOfT<internal::RootPath<R>, 0>::type;
  static constexpr std::array<LeafInfo, Leaves::size> kLeaves = internal::describe(Leaves{});
  static constexpr std::array<bool, Leaves::size> kWins = internal::resolveClashes(kLeaves);
  static constexpr size_t kCount = internal::countWinners(kWins);
  static constexpr std::array<size_t, kCount> kWinners = internal::winnerIndices<kCount>(kWins);
  static constexpr std::array<std::string_view, kCount> kNames =
      internal::namesOf(kLeaves, kWinners);
  template <size_t J>
  using Winner = At<kWinners[J], Leaves>;
};

}  // namespace vorla::fields

#endif  // VORLA_PLATFORM_FIELDS_LAYOUT_H_
