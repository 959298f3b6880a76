// Record field tables: each record is described once, by a table of its fields (wire name,
// member, options), and every codec (JSON writer and reader, CBOR encoder and decoder) is
// generic over these tables. Value types with their own forms are found through concepts.
//
// A record declares its table with a free function found by argument-dependent lookup:
//
//   struct Slash { Quantity Amount; EpochTime FreezeInterval = 0; };
//   constexpr auto FieldsOf(const Slash*) {
//     return fields::Table(fields::F("amount", &Slash::Amount),
//                          fields::F("freeze_interval", &Slash::FreezeInterval));
//   }
#ifndef VORLA_PLATFORM_FIELDS_FIELDS_H_
#define VORLA_PLATFORM_FIELDS_FIELDS_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::fields {

// Field options.
enum : uint32_t {
  kOmitEmpty = 1u << 0,     // left out when empty (see IsEmpty)
  kEmbedded = 1u << 1,      // a record whose fields are flattened into the enclosing one
  kDeclaredName = 1u << 2,  // the wire name is the declared name, not an explicit key
};

// Table options.
enum : uint32_t {
  kArrayForm = 1u << 0,  // encoded as an array of all fields in declaration order
};

// Field describes one member `M` of record `R`.
template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  std::string_view name;
  M R::*member;
  uint32_t options;

  constexpr bool omitEmpty() const { return options & kOmitEmpty; }
  constexpr bool embedded() const { return options & kEmbedded; }
  constexpr bool explicitKey() const { return !(options & kDeclaredName); }
  constexpr M& of(R& r) const { return r.*member; }
  constexpr const M& of(const R& r) const { return r.*member; }
};

// F makes a field.
template <class R, class M>
constexpr Field<R, M> F(std::string_view name, M R::*member, uint32_t options = 0) {
  return {name, member, options};
}

// Embed makes an embedded-record field: its fields count as the enclosing record's own.
template <class R, class M>
constexpr Field<R, M> Embed(M R::*member, uint32_t options = 0) {
  return {std::string_view(), member, options | kEmbedded};
}

template <class... Fs>
struct TableT {
  std::tuple<Fs...> fields;
  uint32_t options = 0;
  static constexpr size_t size = sizeof...(Fs);
  constexpr bool arrayForm() const { return options & kArrayForm; }
};

// Table makes a map-form field table; ArrayTable an array-form one.
template <class... Fs>
constexpr TableT<Fs...> Table(Fs... fs) {
  return {std::tuple<Fs...>(fs...), 0};
}
template <class... Fs>
constexpr TableT<Fs...> ArrayTable(Fs... fs) {
  return {std::tuple<Fs...>(fs...), kArrayForm};
}

// Record is satisfied by types that declare a field table.
template <class T>
concept Record = requires {
  FieldsOf(static_cast<const T*>(nullptr));
};

// TableOf is the field table of a record type, a constant.
template <Record T>
inline constexpr auto TableOf = FieldsOf(static_cast<const T*>(nullptr));

// ForEach calls `fn(field)` for each field of `table`, in declaration order.
template <class Tbl, class Fn>
constexpr void ForEach(const Tbl& table, Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, table.fields);
}

// BinaryForm: types with their own byte encoding (carried as CBOR byte strings).
template <class T>
concept BinaryForm = requires(const T& c, T& m, std::span<const uint8_t> b) {
  { c.MarshalBinary() } -> std::convertible_to<std::vector<uint8_t>>;
  { m.UnmarshalBinary(b) } -> std::same_as<Status>;
};

// TextReadable: types that read themselves from a text (JSON strings and map keys). A type
// whose MarshalText can fail is readable but not written by the JSON writer.
template <class T>
concept TextReadable = requires(T& m, std::string_view s) {
  { m.UnmarshalText(s) } -> std::same_as<Status>;
};

// TextForm: types with their own text encoding (carried as JSON strings and map keys).
template <class T>
concept TextForm = TextReadable<T> && requires(const T& c) {
  { c.MarshalText() } -> std::convertible_to<std::string>;
};

template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool IsOptional = IsOptionalT<T>::value;

template <class T>
struct IsVectorT : std::false_type {};
template <class T, class A>
struct IsVectorT<std::vector<T, A>> : std::true_type {};
template <class T>
inline constexpr bool IsVector = IsVectorT<T>::value;

template <class T>
struct IsMapT : std::false_type {};
template <class K, class V, class C, class A>
struct IsMapT<std::map<K, V, C, A>> : std::true_type {};
template <class T>
inline constexpr bool IsMap = IsMapT<T>::value;

template <class T>
struct IsArrayT : std::false_type {};
template <class T, size_t N>
struct IsArrayT<std::array<T, N>> : std::true_type {};
template <class T>
inline constexpr bool IsArray = IsArrayT<T>::value;

// Bytes is a variable-length byte sequence (a CBOR byte string, not an array).
using Bytes = std::vector<uint8_t>;

// IsEmpty is the emptiness rule of omit-fields: false, a zero number, an empty text, list,
// map or fixed array, an absent optional, and an optional list or map with no entries.
// Records and value types with their own forms are never empty.
template <class T>
constexpr bool IsEmpty(const T& v) {
  if constexpr (IsOptional<T>) {
    using U = typename T::value_type;
    if constexpr (IsVector<U> || IsMap<U>) {
      return !v.has_value() || v->empty();
    } else {
      return !v.has_value();
    }
  } else if constexpr (Record<T> || BinaryForm<T> || TextForm<T>) {
    return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    return v == T{};
  } else {
    return v.size() == 0;
  }
}

}  // namespace vorla::fields

#endif  // VORLA_PLATFORM_FIELDS_FIELDS_H_
