// GoogleTest matcher for coded errors: IsRegistered(module, code, text). Test-only.
#ifndef VORLA_COMMON_ERRORS_MATCHERS_H_
#define VORLA_COMMON_ERRORS_MATCHERS_H_

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "common/errors/errors.h"

namespace vorla::errors {

// IsRegistered matches a coded-error definition that the registry holds under `module` and
// `code`, and whose text is `text`.
MATCHER_P3(IsRegistered, module, code, text,
           "is registered as " + std::string(module) + "-" + std::to_string(code) + " \"" +
               std::string(text) + "\"") {
  const std::optional<Error> got = FromCode(module, code);
  if (!got.has_value()) {
    *result_listener << "nothing is registered there";
    return false;
  }
  if (!Is(*got, Error(arg))) {
    *result_listener << "another error is registered there: \"" << got->Message() << "\"";
    return false;
  }
  *result_listener << "its text is \"" << got->Message() << "\"";
  return got->Message() == std::string(text);
}

}  // namespace vorla::errors

#endif  // VORLA_COMMON_ERRORS_MATCHERS_H_
