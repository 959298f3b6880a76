// Flattening of field tables: the fields of embedded records count as the enclosing record's
// own ("leaves", in declaration order, depth first). When two leaves share a wire name the
// less deeply nested one wins; at equal depth a field with an explicit key wins over one
// named after its declaration; if still tied, neither takes part. Everything here is computed
// at compile time. Internal to platform/json.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_RECORD_H_
#define VORLA_PLATFORM_JSON_INTERNAL_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/fields/fields.h"

namespace vorla::json::internal {

template <class R>
inline constexpr size_t kFieldCount = std::remove_cvref_t<decltype(fields::TableOf<R>)>::size;

template <class R, size_t I>
inline constexpr auto kFieldAt = std::get<I>(fields::TableOf<R>.fields);

template <class R, size_t I>
using MemberAt = typename std::remove_cvref_t<decltype(kFieldAt<R, I>)>::Member;

// EmbeddedOf is the record type of an embedded member: the record itself, or the record that
// an optional member may hold.
template <class M>
struct EmbeddedOfT {
  using type = M;
};
template <class M>
struct EmbeddedOfT<std::optional<M>> {
  using type = M;
};
template <class M>
using EmbeddedOf = typename EmbeddedOfT<M>::type;

template <class R>
constexpr size_t leafCount();

template <class R, size_t I>
constexpr size_t leafCountOf() {
  if constexpr (kFieldAt<R, I>.embedded()) {
    static_assert(fields::Record<EmbeddedOf<MemberAt<R, I>>>,
                  "json: only records and optional records can be embedded");
    return leafCount<EmbeddedOf<MemberAt<R, I>>>();
  } else {
    return 1;
  }
}

template <class R>
constexpr size_t leafCount() {
  return []<size_t... I>(std::index_sequence<I...>) {
    return (size_t{0} + ... + leafCountOf<R, I>());
  }
  (std::make_index_sequence<kFieldCount<R>>{});
}

// kLeafOffset<R, I> is the index of the first leaf that field I of R contributes.
template <class R, size_t I>
inline constexpr size_t kLeafOffset = []<size_t... J>(std::index_sequence<J...>) {
  return (size_t{0} + ... + leafCountOf<R, J>());
}
(std::make_index_sequence<I>{});

struct Leaf {
  std::string_view name;
  uint32_t depth = 0;
  bool explicitKey = false;
};

template <class R>
constexpr void collectLeaves(Leaf* out, uint32_t depth) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto f = kFieldAt<R, I>;
          if constexpr (f.embedded()) {
            collectLeaves<EmbeddedOf<MemberAt<R, I>>>(out + kLeafOffset<R, I>, depth + 1);
          } else {
            out[kLeafOffset<R, I>] = Leaf{f.name, depth, f.explicitKey()};
          }
        }(),
        ...);
  }
  (std::make_index_sequence<kFieldCount<R>>{});
}

template <class R>
inline constexpr auto kLeaves = [] {
  std::array<Leaf, leafCount<R>()> leaves{};
  collectLeaves<R>(leaves.data(), 0);
  return leaves;
}();

// kLive<R>[k] tells whether leaf k of R takes part in encoding and decoding.
template <class R>
inline constexpr auto kLive = [] {
  constexpr auto& leaves = kLeaves<R>;
  std::array<bool, leaves.size()> live{};
  for (size_t k = 0; k < leaves.size(); ++k) {
    uint32_t minDepth = leaves[k].depth;
    for (const Leaf& l : leaves) {
      if (l.name == leaves[k].name && l.depth < minDepth) {
        minDepth = l.depth;
      }
    }
    if (leaves[k].depth != minDepth) {
      continue;
    }
    size_t rivals = 0;
    size_t explicitRivals = 0;
    for (size_t j = 0; j < leaves.size(); ++j) {
      if (j != k && leaves[j].name == leaves[k].name && leaves[j].depth == minDepth) {
        ++rivals;
        explicitRivals += leaves[j].explicitKey;
      }
    }
    live[k] = rivals == 0 || (leaves[k].explicitKey && explicitRivals == 0);
  }
  return live;
}();

// VisitLeaves calls fn(std::integral_constant<size_t, k>, field, member) for every live leaf
// k of record `r` (of type Root), in order, while fn returns true; it returns false when fn
// stopped it. The leaves of an absent optional embedded record are skipped.
template <class Root, size_t Offset = 0, class R, class Fn>
constexpr bool VisitLeaves(const R& r, Fn& fn) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      constexpr auto& f = kFieldAt<R, I>;
      constexpr size_t k = Offset + kLeafOffset<R, I>;
      if constexpr (f.embedded()) {
        const auto& m = f.of(r);
        if constexpr (fields::IsOptional<MemberAt<R, I>>) {
          return !m.has_value() || VisitLeaves<Root, k>(*m, fn);
        } else {
          return VisitLeaves<Root, k>(m, fn);
        }
      } else if constexpr (kLive<Root>[k]) {
        return fn(std::integral_constant<size_t, k>{}, f, f.of(r));
      } else {
        return true;
      }
    }() && ...);
  }
  (std::make_index_sequence<kFieldCount<R>>{});
}

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_RECORD_H_
