// The reader's second half: values of the document model stored into typed destinations.
// Internal to platform/json; use json::Unmarshal.
//
// A value of the wrong kind (a type error) is remembered and skipped, and reading goes on;
// the first one remembered fails the read at the end. Errors of text forms stop at once.
#ifndef VORLA_PLATFORM_JSON_INTERNAL_DECODE_H_
#define VORLA_PLATFORM_JSON_INTERNAL_DECODE_H_

#include <array>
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

#include "platform/errors/errors.h"
#include "platform/fields/fields.h"
#include "platform/fields/layout.h"
#include "platform/json/internal/dom.h"
#include "platform/json/internal/encode.h"
#include "platform/json/unknown.h"

namespace vorla::json::internal {

class Decoder {
 public:
  explicit Decoder(const Dom& dom) : dom_(dom) {}

  const Dom& dom() const { return dom_; }

  // typeError remembers that the value at `i` is not `want` ("an object", ...).
  void typeError(uint32_t i, std::string_view want);
  // keyError remembers that the map key at `i` is not `want`.
  void keyError(uint32_t i, std::string_view want);
  // laterError remembers `cause`, met at `i`, as if it were a type error.
  void laterError(uint32_t i, const Error& cause);
  // stop is the error, met at `i`, that ends the read at once.
  Error stop(uint32_t i, const Error& cause) const;
  // status is the first remembered error, if any.
  Status status() const;

  // noteUnknown makes the decoder list in `into` the members no field takes; null stops it.
  void noteUnknown(std::vector<UnknownMember>* into) { unknown_ = into; }
  bool notingUnknown() const { return unknown_ != nullptr; }
  // unknownMember lists the member whose key is at `i`, in a record that knows `known`.
  void unknownMember(uint32_t i, std::span<const std::string_view> known);

 private:
  void remember(Error e);
  const Dom& dom_;
  std::optional<Error> first_;
  std::vector<UnknownMember>* unknown_ = nullptr;
};

// findLeaf is the index among `names` (a record's winning leaves) of the one named `key`, an
// exact match first, otherwise a match that ignores letter case; -1 if there is none.
int findLeaf(std::span<const std::string_view> names, std::string_view key);

// parseKeyInteger reads a decimal map key: an optional sign (only when `isSigned`) and
// digits, within [min, max]. Out of range or malformed: false.
bool parseKeyInteger(std::string_view s, bool isSigned, int64_t min, uint64_t max, uint64_t& bits);

Result<std::vector<uint8_t>> decodeBase64(std::string_view text);

// integerName is "an unsigned 64-bit integer", "a signed 16-bit integer", ...
constexpr std::string_view integerName(bool isSigned, size_t bytes) {
  switch (bytes) {
    case 1:
      return isSigned ? "a signed 8-bit integer" : "an unsigned 8-bit integer";
    case 2:
      return isSigned ? "a signed 16-bit integer" : "an unsigned 16-bit integer";
    case 4:
      return isSigned ? "a signed 32-bit integer" : "an unsigned 32-bit integer";
    default:
      return isSigned ? "a signed 64-bit integer" : "an unsigned 64-bit integer";
  }
}

template <class T>
struct IntegerOf {
  using type = T;
};
template <class T>
requires std::is_enum_v<T>
struct IntegerOf<T> {
  using type = std::underlying_type_t<T>;
};

template <class T>
constexpr std::string_view wantOf() {
  if constexpr (fields::TextReadable<T>) {
    return "a string";
  } else if constexpr (fields::Record<T>) {
    return "an object";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "a boolean";
  } else if constexpr (kIsInteger<T>) {
    using I = typename IntegerOf<T>::type;
    return integerName(std::is_signed_v<I>, sizeof(I));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<T, fields::Bytes>) {
    return "a Base64 string";
  } else if constexpr (fields::IsVector<T>) {
    return "an array";
  } else if constexpr (fields::IsMap<T>) {
    return "an object";
  } else {
    return "a value";
  }
}

template <class T>
Status decodeValue(Decoder& d, uint32_t i, T& out);

template <class T>
void decodeInteger(Decoder& d, uint32_t i, T& out) {
  using I = typename IntegerOf<T>::type;
  const Node& n = d.dom().at(i);
  if (n.type == Type::kUnsigned && n.v <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
    out = static_cast<T>(static_cast<I>(n.v));
    return;
  }
  if constexpr (std::is_signed_v<I>) {
    if (n.type == Type::kNegative &&
        static_cast<int64_t>(n.v) >= static_cast<int64_t>(std::numeric_limits<I>::min())) {
      out = static_cast<T>(static_cast<I>(static_cast<int64_t>(n.v)));
      return;
    }
  }
  if (n.type != Type::kNull) {
    d.typeError(i, wantOf<T>());
  }
}

template <class L>
Status decodeLeaf(Decoder& d, uint32_t i, typename L::Root& r) {
  return decodeValue(d, i, L::make(r));
}

// kLeafDecoders<R>[k] reads a value into the k-th winning leaf of R, creating an absent
// optional embedded record on the way.
template <class R>
inline constexpr auto kLeafDecoders = []<size_t... J>(std::index_sequence<J...>) {
  using Layout = fields::Layout<R>;
  using Fn = Status (*)(Decoder&, uint32_t, R&);
  return std::array<Fn, Layout::kCount>{&decodeLeaf<typename Layout::template Winner<J>>...};
}
(std::make_index_sequence<fields::Layout<R>::kCount>{});

template <class R>
Status decodeRecord(Decoder& d, uint32_t i, R& r) {
  const Node& n = d.dom().at(i);
  if (n.type != Type::kObject) {
    if (n.type != Type::kNull) {
      d.typeError(i, "an object");
    }
    return errors::Ok();
  }
  uint32_t c = i + 1;
  for (uint32_t m = 0; m < n.len; ++m) {
    uint32_t after = d.dom().next(c + 1);
    int leaf = findLeaf(fields::Layout<R>::kNames, d.dom().text(c));
    if (leaf >= 0) {
      VORLA_TRY(kLeafDecoders<R>[static_cast<size_t>(leaf)](d, c + 1, r));
    } else if (d.notingUnknown()) {
      d.unknownMember(c, fields::Layout<R>::kNames);
    }
    c = after;
  }
  return errors::Ok();
}

// decodeKey converts the map key at `i`; false (with the error remembered) skips the entry.
template <class K>
Result<bool> decodeKey(Decoder& d, uint32_t i, K& key) {
  std::string_view text = d.dom().text(i);
  if constexpr (fields::TextReadable<K>) {
    Status st = key.UnmarshalText(text);
    if (!st.ok()) {
      return d.stop(i, st.error());
    }
    return true;
  } else if constexpr (std::is_same_v<K, std::string>) {
    key.assign(text);
    return true;
  } else if constexpr (kIsInteger<K>) {
    using I = typename IntegerOf<K>::type;
    uint64_t bits = 0;
    if (!parseKeyInteger(text, std::is_signed_v<I>,
                         static_cast<int64_t>(std::numeric_limits<I>::min()),
                         static_cast<uint64_t>(std::numeric_limits<I>::max()), bits)) {
      d.keyError(i, wantOf<K>());
      return false;
    }
    key = static_cast<K>(static_cast<I>(bits));
    return true;
  } else {
    static_assert(sizeof(K) == 0, "json: map keys must be texts, integers or have a text form");
  }
}

template <class M>
Status decodeMap(Decoder& d, uint32_t i, M& out) {
  const Node& n = d.dom().at(i);
  if (n.type != Type::kObject) {
    if (n.type == Type::kNull) {
      out.clear();
    } else {
      d.typeError(i, "an object");
    }
    return errors::Ok();
  }
  uint32_t c = i + 1;
  for (uint32_t m = 0; m < n.len; ++m) {
    uint32_t after = d.dom().next(c + 1);
    // The value is read before the key is converted, as a fresh value: a repeated key
    // replaces the entry rather than merging into it.
    typename M::mapped_type value{};
    VORLA_TRY(decodeValue(d, c + 1, value));
    typename M::key_type key{};
    VORLA_ASSIGN_OR_RETURN(bool ok, decodeKey(d, c, key));
    if (ok) {
      out.insert_or_assign(std::move(key), std::move(value));
    }
    c = after;
  }
  return errors::Ok();
}

template <class V>
Status decodeVector(Decoder& d, uint32_t i, V& out) {
  const Node& n = d.dom().at(i);
  if (n.type != Type::kArray) {
    if (n.type == Type::kNull) {
      out.clear();
    } else {
      d.typeError(i, "an array");
    }
    return errors::Ok();
  }
  // Elements already present are read into, as a repeated member reads into the same field.
  out.resize(n.len);
  uint32_t c = i + 1;
  for (uint32_t k = 0; k < n.len; ++k) {
    VORLA_TRY(decodeValue(d, c, out[k]));
    c = d.dom().next(c);
  }
  return errors::Ok();
}

template <class T>
Status decodeValue(Decoder& d, uint32_t i, T& out) {
  const Node& n = d.dom().at(i);
  if constexpr (fields::TextReadable<T>) {
    if (n.type == Type::kString) {
      Status st = out.UnmarshalText(d.dom().text(i));
      if (!st.ok()) {
        return d.stop(i, st.error());
      }
    } else if (n.type != Type::kNull) {
      d.typeError(i, wantOf<T>());
    }
  } else if constexpr (fields::Record<T>) {
    return decodeRecord(d, i, out);
  } else if constexpr (fields::IsOptional<T>) {
    if (n.type == Type::kNull) {
      out.reset();
      return errors::Ok();
    }
    if (!out.has_value()) {
      out.emplace();
    }
    return decodeValue(d, i, *out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (n.type == Type::kTrue || n.type == Type::kFalse) {
      out = n.type == Type::kTrue;
    } else if (n.type != Type::kNull) {
      d.typeError(i, wantOf<T>());
    }
  } else if constexpr (kIsInteger<T>) {
    decodeInteger(d, i, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (n.type == Type::kString) {
      out.assign(d.dom().text(i));
    } else if (n.type != Type::kNull) {
      d.typeError(i, wantOf<T>());
    }
  } else if constexpr (std::is_same_v<T, fields::Bytes>) {
    if (n.type == Type::kString) {
      auto bytes = decodeBase64(d.dom().text(i));
      if (bytes.ok()) {
        out = std::move(bytes).value();
      } else {
        d.laterError(i, bytes.error());
      }
    } else if (n.type == Type::kNull) {
      out.clear();
    } else {
      d.typeError(i, wantOf<T>());
    }
  } else if constexpr (fields::IsVector<T>) {
    return decodeVector(d, i, out);
  } else if constexpr (fields::IsMap<T>) {
    return decodeMap(d, i, out);
  } else {
    static_assert(sizeof(T) == 0, "json: no JSON form for this type");
  }
  return errors::Ok();
}

}  // namespace vorla::json::internal

#endif  // VORLA_PLATFORM_JSON_INTERNAL_DECODE_H_
