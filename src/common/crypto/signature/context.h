// Signature contexts: the process-wide registry of domain-separation texts, and the exact
// bytes that are signed and verified under a context.
//
// Every signature in the system is plain Ed25519 over SHA-512/256(context || message), with
// nothing between the two: the registration rules, not the digest, keep contexts apart.
#ifndef VORLA_COMMON_CRYPTO_SIGNATURE_CONTEXT_H_
#define VORLA_COMMON_CRYPTO_SIGNATURE_CONTEXT_H_

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::signature {

namespace internal {
// errMalformedContext is the abort text for an empty or too long context.
inline constexpr errors::Def errMalformedContext{"signature: malformed context"};
inline constexpr errors::Def errUnregisteredContext{"signature: unregistered context"};
inline constexpr errors::Def errNoChainContext{
    "signature: chain domain separation context not set"};
}  // namespace internal

// kChainContextSeparator joins a chain-separated context and the chain context.
inline constexpr std::string_view kChainContextSeparator = " for chain ";
// kMaxContextSize is the limit of a context; a chain-separated one must leave room for the
// separator and a 64-character chain context.
inline constexpr size_t kMaxContextSize = 255;
inline constexpr size_t kChainContextReserve = kChainContextSeparator.size() + 64;

// kMessageDigestSize is the size of the digest that Ed25519 signs.
inline constexpr size_t kMessageDigestSize = 32;
using MessageDigest = std::array<uint8_t, kMessageDigestSize>;

namespace internal {
// contextOptions are the options a context is registered with.
struct contextOptions {
  bool chainSeparation = false;
};
}  // namespace internal

// ContextOption modifies the options of a context before it is registered.
using ContextOption = void (*)(internal::contextOptions&);

class Context;

namespace internal {
Context newContext(std::string_view text, std::span<const ContextOption> opts);
}  // namespace internal

// Context names what is signed. A Context written as a literal is only a name: it signs and
// verifies once the same text has been registered with NewContext. Contexts compare by text.
class Context {
 public:
  consteval explicit Context(std::string_view text) : text_(text) {}

  constexpr std::string_view String() const { return text_; }
  std::span<const uint8_t> Bytes() const {
    return {reinterpret_cast<const uint8_t*>(text_.data()), text_.size()};
  }

  friend constexpr bool operator==(const Context& a, const Context& b) {
    return a.text_ == b.text_;
  }

 private:
  friend Context internal::newContext(std::string_view, std::span<const ContextOption>);
  struct Registered {};
  constexpr Context(Registered, std::string_view text) : text_(text) {}

  // Either a literal or the registry's own copy: both outlive every Context.
  std::string_view text_;
};

// WithChainSeparation selects chain separation: the context is bound to the chain context.
ContextOption WithChainSeparation();

// NewContext registers `text` with `opts` applied in order and returns its Context. It runs
// at start-up only and aborts the program on an empty text, a text over 255 bytes (180 with
// chain separation), a text holding " for chain ", or a text registered before.
template <std::same_as<ContextOption>... Opts>
Context NewContext(std::string_view text, Opts... opts) {
  const std::array<ContextOption, sizeof...(Opts)> list{opts...};
  return internal::newContext(text, list);
}

// PrepareSignerContext is the context as it is hashed: the text itself, or for a
// chain-separated context the text, " for chain " and the chain context. It fails with
// errUnregisteredContext or errNoChainContext; the chain context is never set in this
// system, so chain-separated contexts always fail.
Result<std::string> PrepareSignerContext(const Context& context);

// PrepareSignerMessage is SHA-512/256 (FIPS 180-4) of the prepared context followed by
// `message`: what Ed25519 signs. It fails as PrepareSignerContext does.
Result<MessageDigest> PrepareSignerMessage(const Context& context,
                                           std::span<const uint8_t> message);

}  // namespace vorla::signature

#endif  // VORLA_COMMON_CRYPTO_SIGNATURE_CONTEXT_H_
