// Arg, the view of one key or value of a log call, and Message, the message text of a call with
// the call site. Both are built implicitly from the arguments of a Logger call.
#ifndef VORLA_COMMON_LOGGING_INTERNAL_ARG_H_
#define VORLA_COMMON_LOGGING_INTERNAL_ARG_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/errors/errors.h"

namespace vorla::logging {

// Message is the message text of a log call together with the source file and line of the
// statement that made the call. It is built implicitly from any text, so the default arguments
// name the caller's file and line.
class Message {
 public:
  template <class S>
  requires std::is_convertible_v<const S&, std::string_view> Message(
      const S& text, const char* file = __builtin_FILE(),  // NOLINT: implicit by design
      int line = __builtin_LINE())
      : text_(text), file_(file), line_(line) {}

  std::string_view text() const { return text_; }
  const char* file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string_view text_;
  const char* file_;
  int line_;
};

namespace internal {

template <class T>
concept TextMarshaler = requires(const T& v) {
  { v.MarshalText() } -> std::convertible_to<std::string>;
};

template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kUnsupported = false;

// Arg is a view of one key or value of a log call. It refers to the caller's argument and is
// valid only during the call; nothing is formatted until the record is encoded.
class Arg {
 public:
  enum class Kind : uint8_t { kAbsent, kText, kInt, kUint, kBool, kDouble, kRendered };

  template <class T>
  Arg(const T& v) {  // NOLINT: implicit by design
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, std::nullptr_t> || std::is_same_v<U, std::nullopt_t>) {
      kind_ = Kind::kAbsent;
    } else if constexpr (std::is_same_v<U, bool>) {
      kind_ = Kind::kBool;
      b_ = v;
    } else if constexpr (std::is_same_v<U, char>) {
      kind_ = Kind::kText;
      text_ = std::string_view(&v, 1);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      kind_ = Kind::kInt;
      i_ = v;
    } else if constexpr (std::is_integral_v<U>) {
      kind_ = Kind::kUint;
      u_ = v;
    } else if constexpr (std::is_floating_point_v<U>) {
      kind_ = Kind::kDouble;
      d_ = static_cast<double>(v);
    } else if constexpr (std::is_same_v<U, errors::Error>) {
      setRendered(&v,
                  [](const void* p) { return static_cast<const errors::Error*>(p)->Message(); });
    } else if constexpr (std::is_same_v<U, errors::Def>) {
      kind_ = Kind::kText;
      text_ = v.msg;
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
      kind_ = v == nullptr ? Kind::kAbsent : Kind::kText;
      text_ = v == nullptr ? std::string_view() : std::string_view(v);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      kind_ = Kind::kText;
      text_ = v;
    } else if constexpr (kIsOptional<U>) {
      if (v.has_value()) {
        *this = Arg(*v);
      } else {
        kind_ = Kind::kAbsent;
      }
    } else if constexpr (TextMarshaler<U>) {
      setRendered(
          &v, [](const void* p) { return std::string(static_cast<const U*>(p)->MarshalText()); });
    } else if constexpr (Stringer<U>) {
      setRendered(&v,
                  [](const void* p) { return std::string(static_cast<const U*>(p)->String()); });
    } else {
      static_assert(kUnsupported<T>,
                    "log values are texts, numbers, booleans, errors, nullptr, std::optional or "
                    "types with MarshalText() or String()");
    }
  }

  Kind kind() const { return kind_; }
  // text is the value of a kText argument.
  std::string_view text() const { return text_; }
  int64_t intValue() const { return i_; }
  uint64_t uintValue() const { return u_; }
  bool boolValue() const { return b_; }
  double doubleValue() const { return d_; }
  // render computes the text of a kRendered argument (an error or a value with its own text).
  std::string render() const { return render_(obj_); }

 private:
  void setRendered(const void* obj, std::string (*render)(const void*)) {
    kind_ = Kind::kRendered;
    obj_ = obj;
    render_ = render;
  }

  Kind kind_ = Kind::kAbsent;
  std::string_view text_;
  union {
    int64_t i_;
    uint64_t u_;
    bool b_;
    double d_;
    const void* obj_ = nullptr;
  };
  std::string (*render_)(const void*) = nullptr;
};

}  // namespace internal
}  // namespace vorla::logging

#endif  // VORLA_COMMON_LOGGING_INTERNAL_ARG_H_
