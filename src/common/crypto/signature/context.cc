#include "common/crypto/signature/context.h"

#include <openssl/evp.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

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

// Hasher is SHA-512/256 over a digest context kept per thread, so that hashing needs no
// lookup of the algorithm and no new context per call.
class Hasher {
 public:
  Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) {
      errors::Abort("signature: out of memory for a SHA-512/256 context");
    }
  }
  ~Hasher() { EVP_MD_CTX_free(ctx_); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void Begin() {
    // A used context is reset first: initialising over one may keep its old state.
    EVP_MD_CTX_reset(ctx_);
    check(EVP_DigestInit_ex2(ctx_, algorithm(), nullptr));
  }
  void Update(std::span<const uint8_t> b) {
    if (!b.empty()) {
      check(EVP_DigestUpdate(ctx_, b.data(), b.size()));
    }
  }
  MessageDigest Finish() {
    MessageDigest out;
    unsigned int n = 0;
    check(EVP_DigestFinal_ex(ctx_, out.data(), &n));
    if (n != out.size()) {
      errors::Abort("signature: SHA-512/256 gave a digest of the wrong size");
    }
    return out;
  }

  static Hasher& ForThread() {
    thread_local Hasher h;
    return h;
  }

 private:
  static const EVP_MD* algorithm() {
    static const EVP_MD* md = [] {
      EVP_MD* m = EVP_MD_fetch(nullptr, "SHA512-256", nullptr);
      if (m == nullptr) {
        errors::Abort("signature: SHA-512/256 is not available");
      }
      return m;
    }();
    return md;
  }
  static void check(int ok) {
    if (ok != 1) {
      errors::Abort("signature: SHA-512/256 failed");
    }
  }

  EVP_MD_CTX* ctx_;
};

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

MessageDigest sum512_256(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  Hasher& h = Hasher::ForThread();
  h.Begin();
  h.Update(a);
  h.Update(b);
  return h.Finish();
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
  Hasher& h = Hasher::ForThread();
  h.Begin();
  VORLA_TRY(
      forPreparedContext(context, [&h](std::string_view piece) { h.Update(bytesOf(piece)); }));
  h.Update(message);
  return h.Finish();
}

}  // namespace vorla::signature
