// Flag values: the interface every flag's value implements (print, parse, type name), an
// adapter for any type that has those three operations, and the built-in value types.
#ifndef VORLA_PLATFORM_CLI_VALUE_H_
#define VORLA_PLATFORM_CLI_VALUE_H_

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors/errors.h"

namespace vorla::cli {

// Value is the value held by a flag. `Set` parses a command-line text and changes the value
// only on success; `String` prints it; `Type` names the type in help ("bool" marks a flag
// that may be given without a value).
class Value {
 public:
  virtual ~Value() = default;
  virtual std::string String() const = 0;
  virtual Status Set(std::string_view text) = 0;
  virtual std::string Type() const = 0;
};

// FlagValue is satisfied by a type with the three operations of Value, such as a log level;
// it can be held by a flag through ValueAdapter without knowing this library.
template <class T>
concept FlagValue = requires(T& v, const T& c, std::string_view text) {
  { c.String() } -> std::convertible_to<std::string>;
  { v.Set(text) } -> std::same_as<Status>;
  { c.Type() } -> std::convertible_to<std::string>;
};

// ValueAdapter holds a FlagValue and forwards to it.
template <FlagValue T>
class ValueAdapter final : public Value {
 public:
  explicit ValueAdapter(T v) : v_(std::move(v)) {}
  std::string String() const override { return v_.String(); }
  Status Set(std::string_view text) override { return v_.Set(text); }
  std::string Type() const override { return v_.Type(); }
  T& Get() { return v_; }
  const T& Get() const { return v_; }

 private:
  T v_;
};

// StringValue holds any text; type "string".
class StringValue final : public Value {
 public:
  explicit StringValue(std::string v = {}) : v_(std::move(v)) {}
  std::string String() const override { return v_; }
  Status Set(std::string_view text) override;
  std::string Type() const override { return "string"; }
  const std::string& Get() const { return v_; }

 private:
  std::string v_;
};

// BoolValue holds a boolean in the grammar of ParseBool; type "bool".
class BoolValue final : public Value {
 public:
  explicit BoolValue(bool v = false) : v_(v) {}
  std::string String() const override { return v_ ? "true" : "false"; }
  Status Set(std::string_view text) override;
  std::string Type() const override { return "bool"; }
  bool Get() const { return v_; }

 private:
  bool v_;
};

namespace internal {
template <class T>
constexpr std::string_view intTypeName();
template <>
constexpr std::string_view intTypeName<int>() {
  return "int";
}
template <>
constexpr std::string_view intTypeName<int64_t>() {
  return "int64";
}
template <>
constexpr std::string_view intTypeName<uint32_t>() {
  return "uint32";
}
template <>
constexpr std::string_view intTypeName<uint64_t>() {
  return "uint64";
}
}  // namespace internal

// IntValue holds an integer of type T (int, int64_t, uint32_t or uint64_t) in the prefixed
// grammar of ParseInt and ParseUint (base 0); its type name is "int", "int64", "uint32" or
// "uint64".
template <class T>
class IntValue final : public Value {
 public:
  explicit IntValue(T v = 0) : v_(v) {}
  std::string String() const override { return std::to_string(v_); }
  Status Set(std::string_view text) override;
  std::string Type() const override { return std::string(internal::intTypeName<T>()); }
  T Get() const { return v_; }

 private:
  T v_;
};

extern template class IntValue<int>;
extern template class IntValue<int64_t>;
extern template class IntValue<uint32_t>;
extern template class IntValue<uint64_t>;

// StringToStringValue holds a map from text to text, given as "k1=v1,k2=v2" (an empty text is
// an empty map) and printed as "[k1=v1,k2=v2]" in key order; type "stringToString". The first
// Set replaces the default; later ones add to the map, so the flag may be repeated.
class StringToStringValue final : public Value {
 public:
  explicit StringToStringValue(std::map<std::string, std::string> v = {}) : v_(std::move(v)) {}
  std::string String() const override;
  Status Set(std::string_view text) override;
  std::string Type() const override { return "stringToString"; }
  const std::map<std::string, std::string>& Get() const { return v_; }

 private:
  std::map<std::string, std::string> v_;
  bool changed_ = false;
};

}  // namespace vorla::cli

#endif  // VORLA_PLATFORM_CLI_VALUE_H_
