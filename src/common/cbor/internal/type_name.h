// Readable names of C++ destination types for decoding errors. Private to the cbor module.
#ifndef VORLA_COMMON_CBOR_INTERNAL_TYPE_NAME_H_
#define VORLA_COMMON_CBOR_INTERNAL_TYPE_NAME_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/fields/fields.h"

namespace vorla::cbor::internal {

// unqualifiedName strips namespaces (outside template arguments) from a spelled type name.
std::string_view unqualifiedName(std::string_view spelled);

// className is the unqualified name of a class or enum type, taken from the compiler's
// spelling of this function's signature, e.g. "Entity" for vorla::entity::Entity.
template <class T>
std::string_view className() {
  // g++: "... [with T = ns::Name; ...]"; clang: "... [T = ns::Name]".
  const std::string_view sig = __PRETTY_FUNCTION__;
  const size_t begin = sig.find("T = ");
  if (begin == std::string_view::npos) {
    return "record";
  }
  const size_t end = sig.find_first_of(";]", begin);
  return unqualifiedName(sig.substr(begin + 4, end - begin - 4));
}

// typeName spells a destination type for error texts, with fixed names for the standard types
// so that texts do not depend on the compiler.
template <class T>
std::string typeName() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(8 * sizeof(T)) + "_t";
  } else if constexpr (std::is_same_v<T, float>) {
    return "float";
  } else if constexpr (std::is_same_v<T, double>) {
    return "double";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "std::string";
  } else if constexpr (fields::IsOptional<T>) {
    return "std::optional<" + typeName<typename T::value_type>() + ">";
  } else if constexpr (fields::IsVector<T>) {
    return "std::vector<" + typeName<typename T::value_type>() + ">";
  } else if constexpr (fields::IsArray<T>) {
    return "std::array<" + typeName<typename T::value_type>() + ", " +
           std::to_string(std::tuple_size_v<T>) + ">";
  } else if constexpr (fields::IsMap<T>) {
    return "std::map<" + typeName<typename T::key_type>() + ", " +
           typeName<typename T::mapped_type>() + ">";
  } else {
    return std::string(className<T>());
  }
}

}  // namespace vorla::cbor::internal

#endif  // VORLA_COMMON_CBOR_INTERNAL_TYPE_NAME_H_
