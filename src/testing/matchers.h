// GoogleTest matchers for Status and Result: IsOk(), HasError(ErrX) and ErrorText("...").
#ifndef VORLA_TESTING_MATCHERS_H_
#define VORLA_TESTING_MATCHERS_H_

#include <gmock/gmock.h>

#include <string>

#include "platform/errors/errors.h"

namespace vorla::errors {

MATCHER(IsOk, "succeeds") {
  if (arg.ok()) {
    return true;
  }
  *result_listener << "failed with \"" << arg.error().Message() << "\"";
  return false;
}

MATCHER_P(HasErrorMatcher, target, "fails with \"" + target.Message() + "\"") {
  if (arg.ok()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().Message() << "\"";
  return Is(arg.error(), target);
}

// HasError matches a failure that is `target` or wraps it. It takes the error by reference so
// that a fixed error keeps its identity.
inline auto HasError(const Error& target) { return HasErrorMatcher(target); }

template <class T>
void PrintTo(const Result<T>& r, std::ostream* os) {
  *os << (r.ok() ? "ok" : "error \"" + r.error().Message() + "\"");
}

MATCHER_P(ErrorText, text, "fails with \"" + std::string(text) + "\"") {
  if (arg.ok()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().Message() << "\"";
  return arg.error().Message() == std::string(text);
}

}  // namespace vorla::errors

#endif  // VORLA_TESTING_MATCHERS_H_
