#include "common/crypto/signature/context.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "platform/digest/digest.h"

namespace vorla::signature {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

// Registry maps each registered text to its options. Entries are never removed, and an
// unordered_map never moves its nodes, so a Context may view the stored text.
struct Registry {
  std::shared_mutex mu;
  std::unordered_map<std::string, internal::contextOptions, TextHash, std::equal_to<>> contexts;
};

Registry& theRegistry() {
  static Registry r;
  return r;
}

// ChainContext identifies the chain for chain-separated contexts. Nothing sets it.
struct ChainContext {
  std::shared_mutex mu;
  std::string text;
};

ChainContext& theChainContext() {
  static ChainContext c;
  return c;
}

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// lookup is the options `context` was registered with.
Result<internal::contextOptions> lookup(const Context& context) {
  Registry& r = theRegistry();
  std::shared_lock lock(r.mu);
  auto it = r.contexts.find(context.String());
  if (it == r.contexts.end()) {
    return internal::errUnregisteredContext;
  }
  return it->second;
}

// forPreparedContext passes the context as it is hashed to `use`, piece by piece: its text,
// then for a chain-separated context the separator and the chain context, read under the
// chain context's lock. It fails with errUnregisteredContext or errNoChainContext before
// passing anything.
template <class F>
Status forPreparedContext(const Context& context, F use) {
  VORLA_ASSIGN_OR_RETURN(const internal::contextOptions o, lookup(context));
  if (!o.chainSeparation) {
    use(context.String());
    return errors::Ok();
  }
  ChainContext& c = theChainContext();
  std::shared_lock lock(c.mu);
  if (c.text.empty()) {
    return internal::errNoChainContext;
  }
  use(context.String());
  use(kChainContextSeparator);
  use(c.text);
  return errors::Ok();
}

}  // namespace

namespace internal {

Context newContext(std::string_view text, std::span<const ContextOption> opts) {
  contextOptions o;
  for (ContextOption opt : opts) {
    opt(o);
  }
  if (text.empty()) {
    errors::Abort(internal::errMalformedContext.msg);
  }
  const size_t n = text.size() + (o.chainSeparation ? kChainContextReserve : 0);
  if (n > kMaxContextSize) {
    errors::Abort(internal::errMalformedContext.msg);
  }
  if (text.find(kChainContextSeparator) != std::string_view::npos) {
    errors::Abort("signature: context must not include '" + std::string(kChainContextSeparator) +
                  "': '" + std::string(text) + "'");
  }
  Registry& r = theRegistry();
  std::unique_lock lock(r.mu);
  auto [it, inserted] = r.contexts.try_emplace(std::string(text), o);
  if (!inserted) {
    errors::Abort("signature: context already registered: '" + std::string(text) + "'");
  }
  return Context(Context::Registered{}, it->first);
}

}  // namespace internal

ContextOption WithChainSeparation() {
  return [](internal::contextOptions& o) { o.chainSeparation = true; };
}

Result<std::string> PrepareSignerContext(const Context& context) {
  std::string out;
  VORLA_TRY(forPreparedContext(context, [&out](std::string_view piece) { out += piece; }));
  return out;
}

Result<MessageDigest> PrepareSignerMessage(const Context& context,
                                           std::span<const uint8_t> message) {
  digest::Digester& h = digest::Digester::ForThread(digest::Algorithm::kSHA512_256);
  h.Begin();
  VORLA_TRY(
      forPreparedContext(context, [&h](std::string_view piece) { h.Update(bytesOf(piece)); }));
  h.Update(message);
  MessageDigest out;
  h.Finish(out);
  return out;
}

}  // namespace vorla::signature
