// Error values: fixed errors compared by identity, ad-hoc and wrapped errors that carry their
// text, cause and call site, and Result<T>, the value-or-error every fallible call returns.
#ifndef VORLA_PLATFORM_ERRORS_ERRORS_H_
#define VORLA_PLATFORM_ERRORS_ERRORS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorla::errors {

// Def is the definition of a fixed error. Define it `inline constexpr` so that it has one
// address in the program: the address is the error's identity. A zero code means not coded.
struct Def {
  std::string_view msg;
  std::string_view module = {};
  uint32_t code = 0;
};

namespace internal {
struct Node;
}

// Error is a cheap-to-copy handle that is never empty: either a fixed error (`Def`) or an
// ad-hoc or wrapped error made by `New` or `Wrap`.
class [[nodiscard]] Error {
 public:
  constexpr Error(const Def& d) noexcept : def_(&d) {}  // NOLINT: implicit by design
  // A temporary Def would leave the handle pointing at a dead object with no lasting identity.
  Error(const Def&&) = delete;

  // Message is the text: a wrapped error reads "prefix: cause".
  std::string Message() const;
  // Detailed is the message with the recorded call sites: for a wrapped error the cause's
  // detailed rendering, a newline, the prefix and the trace of the wrapping point.
  std::string Detailed() const;
  // Cause is the wrapped error, or null for a fixed or ad-hoc error.
  const Error* Cause() const;
  // Fixed is the definition of a fixed error, or null.
  const Def* Fixed() const { return node_ ? nullptr : def_; }

  // Two errors are the same when they are the same fixed error or the same made error.
  friend bool operator==(const Error& a, const Error& b) {
    return a.def_ == b.def_ && a.node_ == b.node_;
  }

 private:
  friend Error New(std::string, const char*, int);
  friend Error Plain(std::string);
  friend Error Wrap(Error, std::string_view, const char*, int);
  explicit Error(std::shared_ptr<const internal::Node> n) : def_(nullptr), node_(std::move(n)) {}

  const Def* def_;
  std::shared_ptr<const internal::Node> node_;
};

// New makes an ad-hoc error with the text `msg`, recording the call site.
Error New(std::string msg, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Plain makes an ad-hoc error with the text `msg` that records no call site: its detailed
// rendering is the text alone, as for a fixed error. For messages that callers show in
// detail, where a trace belongs only to the points that wrapped them.
Error Plain(std::string msg);

// Wrap makes an error that reads "prefix: cause" and records the call site.
Error Wrap(Error cause, std::string_view prefix, const char* file = __builtin_FILE(),
           int line = __builtin_LINE());

// Is reports whether `target` is `err` or one of its causes.
bool Is(const Error& err, const Error& target);

// Abort writes `msg` and a line feed to standard error and aborts: for broken start-up
// constants and broken internal preconditions only.
[[noreturn]] void Abort(std::string_view msg);

// Result holds a value of type T or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, Error> &&
                                              !std::is_same_v<std::decay_t<U>, Def>,
                                          int> = 0>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}  // NOLINT
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT
  Result(const Def& d) : v_(std::in_place_index<1>, Error(d)) {}     // NOLINT
  Result(const Def&&) = delete;

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const Error& error() const {
    if (ok()) {
      Abort("errors: error() called on a value");
    }
    return std::get<1>(v_);
  }

  T& value() & { return check(), std::get<0>(v_); }
  const T& value() const& { return check(), std::get<0>(v_); }
  T&& value() && { return check(), std::get<0>(std::move(v_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  void check() const {
    if (!ok()) {
      Abort("errors: value() called on an error: " + std::get<1>(v_).Message());
    }
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::in_place, std::move(e)) {}   // NOLINT
  Result(const Def& d) : err_(std::in_place, Error(d)) {}  // NOLINT
  Result(const Def&&) = delete;

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    if (ok()) {
      Abort("errors: error() called on success");
    }
    return *err_;
  }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status Ok() { return Status(); }

}  // namespace vorla::errors

namespace vorla {
using errors::Error;
using errors::Result;
using errors::Status;
}  // namespace vorla

#define VORLA_ERRORS_CONCAT_INNER(a, b) a##b
#define VORLA_ERRORS_CONCAT(a, b) VORLA_ERRORS_CONCAT_INNER(a, b)

// VORLA_TRY(expr) returns the error of a failed Status or Result from the enclosing function.
// VORLA_TRY(expr, prefix) returns it wrapped, reading "prefix: cause"; `prefix` is evaluated
// only on failure.
#define VORLA_TRY(expr, ...)                                                                     \
  do {                                                                                           \
    auto&& vorla_try_r_ = (expr);                                                                \
    if (!vorla_try_r_.ok()) {                                                                    \
      return __VA_OPT__(::vorla::errors::Wrap)(vorla_try_r_.error() __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                            \
  } while (0)

// VORLA_ASSIGN_OR_RETURN(lhs, expr) assigns the value of a Result to `lhs` (which may be a
// declaration) or returns its error from the enclosing function.
// VORLA_ASSIGN_OR_RETURN(lhs, expr, prefix) returns the error wrapped instead, reading
// "prefix: cause"; `prefix` (a string) is evaluated only on failure.
//
// The macro expands to several statements, not one: it cannot be the unbraced body of an `if`,
// `else` or loop, and it may appear only once on a line (its temporary is named by the line).
#define VORLA_ASSIGN_OR_RETURN(...)                                                          \
  VORLA_ERRORS_PICK3(__VA_ARGS__, VORLA_ASSIGN_OR_RETURN_WRAP, VORLA_ASSIGN_OR_RETURN_PLAIN, \
                     unused)                                                                 \
  (__VA_ARGS__)
#define VORLA_ERRORS_PICK3(a, b, c, name, ...) name
#define VORLA_ASSIGN_OR_RETURN_PLAIN(lhs, expr) \
  VORLA_ASSIGN_OR_RETURN_IMPL(VORLA_ERRORS_CONCAT(vorla_aor_, __LINE__), lhs, expr, )
#define VORLA_ASSIGN_OR_RETURN_WRAP(lhs, expr, prefix) \
  VORLA_ASSIGN_OR_RETURN_IMPL(VORLA_ERRORS_CONCAT(vorla_aor_, __LINE__), lhs, expr, prefix)
#define VORLA_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr, ...)                              \
  auto tmp = (expr);                                                                  \
  if (!tmp.ok()) {                                                                    \
    return __VA_OPT__(::vorla::errors::Wrap)(tmp.error() __VA_OPT__(, ) __VA_ARGS__); \
  }                                                                                   \
  lhs = std::move(tmp).value()

#endif  // VORLA_PLATFORM_ERRORS_ERRORS_H_
