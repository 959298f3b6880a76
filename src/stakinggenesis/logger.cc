/*
 * Keeps the module logger in one optional that InitLogger fills and internal::logger reads;
 * calling them in the wrong order aborts.
 */
#include "stakinggenesis/logger.h"

#include <optional>

namespace vorla::stakinggenesis {
namespace {

// A function-local static is built on first use, so callers don't depend on initialisation order
// across source files.
std::optional<logging::Logger>& theLogger() {
  static std::optional<logging::Logger> l;
  return l;
}

}  // namespace

void InitLogger() {
  if (theLogger().has_value()) {
    errors::Abort("stakinggenesis: InitLogger called twice");
  }
  theLogger().emplace(logging::GetLogger("stakinggenesis"));
}

namespace internal {

const logging::Logger& logger() {
  const std::optional<logging::Logger>& l = theLogger();
  if (!l.has_value()) {
    errors::Abort("stakinggenesis: the module logger is used before InitLogger");
  }
  return *l;
}

}  // namespace internal
}  // namespace vorla::stakinggenesis
