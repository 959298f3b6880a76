// Coded errors: errors of the service modules that also carry a module name and a number, so
// that a peer can tell them apart without reading the text. Each one is registered once at
// start-up, and a module and code pair belongs to one error only.
//
//   inline constexpr errors::Def ErrNoSuchEntity{"registry: no such entity", "registry", 9};
//   void RegisterErrors() { errors::New(ErrNoSuchEntity); }
#ifndef VORLA_COMMON_ERRORS_ERRORS_H_
#define VORLA_COMMON_ERRORS_ERRORS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::errors {

inline constexpr Def ErrUnknown{"unknown error", "unknown", 1};

// New registers the coded error `def` under the key "<module>-<code>" and returns it; its text
// is `def.msg` alone. It runs at start-up only, once per error, and aborts with "error: code
// cannot be zero" or "error: already registered: <key>".
Error New(const Def& def);

// FromCode is the coded error registered for `module` and `code`, or nothing.
std::optional<Error> FromCode(std::string_view module, uint32_t code);

// RegisterErrors registers this module's own coded error, ErrUnknown. Start-up calls it before
// any module that registers coded errors.
void RegisterErrors();

}  // namespace vorla::errors

#endif  // VORLA_COMMON_ERRORS_ERRORS_H_
