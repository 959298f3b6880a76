// The writer: values appended to one string, which is either the whole text or a buffer
// handed to a sink chunk by chunk. Internal to platform/json; use json::Marshal or
// json::MarshalTo.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_ENCODE_H_
#define VORLA_PLATFORM_JSON_INTERNAL_ENCODE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/encoding/json_string.h"
#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/fields/layout.h"
#include "platform/json/sink.h"

namespace vorla::json::internal {

// kChunkBytes is how much output the streaming writer gathers before it hands it on.
inline constexpr size_t kChunkBytes = size_t{256} << 10;

// A map of at least kParallelEntries members, written with more than one thread, is written
// kEntriesPerPart members at a time by each thread; the parts are put together in order, with
// at most kPartsPerThread finished parts a thread waiting, so the text held stays small.
inline constexpr size_t kParallelEntries = 1024;
inline constexpr size_t kEntriesPerPart = 256;
inline constexpr size_t kPartsPerThread = 2;

// appendString writes a JSON string safe to embed in HTML and in JavaScript source.
inline void appendString(std::string& out, std::string_view s) {
  encoding::AppendJsonString(out, s, encoding::kJsonEscapeAll);
}

void appendUnsigned(std::string& out, uint64_t v);
void appendSigned(std::string& out, int64_t v);
void appendBase64(std::string& out, std::span<const uint8_t> bytes);

// Encoder is the output, and scratch space for the key texts of the maps being written. With a
// sink, the output is a buffer that is handed on whenever it holds a chunk; without one, it is
// the whole text. With `threads` above 1, large maps are written on that many threads (see
// kParallelEntries).
struct Encoder {
  std::string out;
  std::string keys;
  Sink* sink = nullptr;
  Status sinkStatus;
  unsigned threads = 1;

  // spill hands a full buffer on; writers call it between the elements of lists and maps,
  // and stop when it returns false (the sink failed: what follows would be thrown away).
  bool spill() {
    if (sink == nullptr) {
      return true;
    }
    if (out.size() >= kChunkBytes) {
      flush();
    }
    return sinkStatus.ok();
  }
  // flush hands on what the buffer holds; after the sink's first error it only empties it.
  void flush();
};

// orderByText is the order of the `n` members of a map by the bytes of their key texts, as
// indices; member i's text is what `appendKey(to, i)` appends. A large map is ordered on
// `threads` threads.
std::vector<size_t> orderByText(unsigned threads, size_t n,
                                const std::function<void(std::string& to, size_t i)>& appendKey);

// encodeInParts writes the `n` members of a large map, member i by `encodeMember(to, i)` into
// the part `to`, kEntriesPerPart members a part on e.threads threads, and appends the parts
// to e.out in order, handing full chunks (and large parts as they are) to the sink; it stops
// at the sink's first error.
void encodeInParts(Encoder& e, size_t n,
                   const std::function<void(Encoder& to, size_t i)>& encodeMember);

template <class T>
inline constexpr bool kIsInteger =
    (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

template <class T>
void appendInteger(std::string& out, T v) {
  if constexpr (std::is_enum_v<T>) {
    appendInteger(out, static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_signed_v<T>) {
    appendSigned(out, v);
  } else {
    appendUnsigned(out, v);
  }
}

template <class T>
void encodeValue(Encoder& e, const T& v);

// kMemberKey<L> is the key of leaf L as written when it is plain text: "name": in one piece.
template <class L>
inline constexpr auto kMemberKey = [] {
  std::array<char, L::kName.size() + 3> key{};
  key[0] = '"';
  for (size_t i = 0; i < L::kName.size(); ++i) {
    key[i + 1] = L::kName[i];
  }
  key[L::kName.size() + 1] = '"';
  key[L::kName.size() + 2] = ':';
  return key;
}();

// encodeMember writes leaf L of `r` as a member, unless it is absent or an empty omit-field.
template <class L>
void encodeMember(Encoder& e, const typename L::Root& r, bool& first) {
  const auto* m = L::get(r);
  if (m == nullptr) {
    return;
  }
  if constexpr (L::kOmitEmpty) {
    if (fields::IsEmpty(*m)) {
      return;
    }
  }
  std::string& out = e.out;
  if (!first) {
    out.push_back(',');
  }
  first = false;
  if constexpr (encoding::JsonPlainText(L::kName)) {
    out.append(kMemberKey<L>.data(), kMemberKey<L>.size());
  } else {
    appendString(out, L::kName);
    out.push_back(':');
  }
  encodeValue(e, *m);
}

template <class R>
void encodeRecord(Encoder& e, const R& r) {
  using Layout = fields::Layout<R>;
  e.out.push_back('{');
  bool first = true;
  [&]<size_t... J>(std::index_sequence<J...>) {
    (encodeMember<typename Layout::template Winner<J>>(e, r, first), ...);
  }
  (std::make_index_sequence<Layout::kCount>{});
  e.out.push_back('}');
}

template <class K>
void appendKeyText(std::string& out, const K& k) {
  if constexpr (fields::TextForm<K>) {
    out.append(k.MarshalText());
  } else if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    out.append(std::string_view(k));
  } else if constexpr (kIsInteger<K>) {
    appendInteger(out, k);
  } else {
    static_assert(sizeof(K) == 0, "json: map keys must be texts, integers or have a text form");
  }
}

// kOrderedByText<M> is whether the own order of map type M is the order of its key texts:
// std::string compares as unsigned bytes.
template <class M>
inline constexpr bool kOrderedByText =
    !fields::TextForm<typename M::key_type> && std::is_same_v<typename M::key_type, std::string> &&
    (std::is_same_v<typename M::key_compare, std::less<std::string>> ||
     std::is_same_v<typename M::key_compare, std::less<>>);

// encodeByText writes the members of `m`, whose own order is not that of their key texts, in
// the order of their key texts; a large map on e.threads threads.
template <class M>
void encodeByText(Encoder& e, const M& m) {
  std::vector<const typename M::value_type*> entries;
  entries.reserve(m.size());
  for (const auto& entry : m) {
    entries.push_back(&entry);
  }
  const size_t n = entries.size();
  if (e.threads > 1 && n >= kParallelEntries) {
    // Each part makes its keys' texts again rather than all being kept since the sort.
    const std::vector<size_t> order = orderByText(
        e.threads, n,
        [&entries](std::string& to, size_t i) { appendKeyText(to, entries[i]->first); });
    encodeInParts(e, n, [&](Encoder& to, size_t k) {
      const typename M::value_type& entry = *entries[order[k]];
      to.keys.clear();
      appendKeyText(to.keys, entry.first);
      if (k > 0) {
        to.out.push_back(',');
      }
      appendString(to.out, to.keys);
      to.out.push_back(':');
      encodeValue(to, entry.second);
    });
    return;
  }
  // On one thread each text is made once and kept in the scratch space, key i's from starts[i]
  // to starts[i + 1], after those of the maps this one is in.
  const size_t mark = e.keys.size();
  std::vector<size_t> starts(n + 1);
  for (size_t i = 0; i < n; ++i) {
    starts[i] = e.keys.size();
    appendKeyText(e.keys, entries[i]->first);
  }
  starts[n] = e.keys.size();
  auto text = [&e, &starts](size_t i) {
    return std::string_view(e.keys).substr(starts[i], starts[i + 1] - starts[i]);
  };
  const std::vector<size_t> order =
      orderByText(1, n, [&text](std::string& to, size_t i) { to.append(text(i)); });
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) {
      e.out.push_back(',');
    }
    // The key goes out before the value, whose maps may move the scratch space.
    appendString(e.out, text(order[k]));
    e.out.push_back(':');
    encodeValue(e, entries[order[k]]->second);
    if (!e.spill()) {
      break;
    }
  }
  e.keys.resize(mark);
}

template <class M>
void encodeMap(Encoder& e, const M& m) {
  e.out.push_back('{');
  if constexpr (kOrderedByText<M>) {
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) {
        e.out.push_back(',');
      }
      first = false;
      appendString(e.out, k);
      e.out.push_back(':');
      encodeValue(e, v);
      if (!e.spill()) {
        break;
      }
    }
  } else {
    encodeByText(e, m);
  }
  e.out.push_back('}');
}

template <class T>
void encodeValue(Encoder& e, const T& v) {
  std::string& out = e.out;
  if constexpr (fields::TextForm<T>) {
    appendString(out, v.MarshalText());
  } else if constexpr (fields::Record<T>) {
    encodeRecord(e, v);
  } else if constexpr (fields::IsOptional<T>) {
    if (v.has_value()) {
      encodeValue(e, *v);
    } else {
      out.append("null");
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(v ? "true" : "false");
  } else if constexpr (kIsInteger<T>) {
    appendInteger(out, v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    appendString(out, std::string_view(v));
  } else if constexpr (std::is_same_v<T, fields::Bytes>) {
    appendBase64(out, v);
  } else if constexpr (fields::IsVector<T>) {
    out.push_back('[');
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) {
        out.push_back(',');
      }
      encodeValue(e, v[i]);
      if (!e.spill()) {
        break;
      }
    }
    out.push_back(']');
  } else if constexpr (fields::IsMap<T>) {
    encodeMap(e, v);
  } else {
    static_assert(sizeof(T) == 0, "json: no JSON form for this type");
  }
}

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_ENCODE_H_
