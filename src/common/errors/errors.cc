/*
 * Keeps a process-wide table of coded errors behind a reader-writer lock: New adds a definition
 * under the exclusive lock, and FromCode builds an Error from the stored one under the shared
 * lock.
 */
#include "common/errors/errors.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace vorla::errors {
namespace {

struct Registry {
  std::shared_mutex mu;
  // Holds the address of the Def passed to New, so that object must outlive every later lookup.
  std::map<std::string, const Def*, std::less<>> errors;
};

Registry& theRegistry() {
  static Registry r;
  return r;
}

std::string keyOf(std::string_view module, uint32_t code) {
  return fmt::format("{}-{}", module, code);
}

}  // namespace

Error New(const Def& def) {
  if (def.code == 0) {
    Abort("error: code cannot be zero");
  }
  Registry& r = theRegistry();
  std::string key = keyOf(def.module, def.code);
  std::unique_lock lock(r.mu);
  // The key alone decides: a different text under a taken key aborts too.
  if (!r.errors.try_emplace(key, &def).second) {
    Abort("error: already registered: " + key);
  }
  return def;
}

std::optional<Error> FromCode(std::string_view module, uint32_t code) {
  Registry& r = theRegistry();
  std::shared_lock lock(r.mu);
  auto it = r.errors.find(keyOf(module, code));
  if (it == r.errors.end()) {
    return std::nullopt;
  }
  return Error(*it->second);
}

void RegisterErrors() { (void)New(ErrUnknown); }

}  // namespace vorla::errors
