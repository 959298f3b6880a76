// The choice of arithmetic backend: what the CPU can run, and what the environment forces.
#include <cstdlib>
#include <string>

#include "ed25519/ed25519.h"
#include "platform/encoding/quote.h"

namespace vorla::ed25519 {
namespace {

// The order is one of preference: SupportedBackends keeps it and BackendFromEnvironment takes the
// last supported entry, so a CPU that runs all three gets kIfma by default.
constexpr Backend kAll[] = {Backend::kPortable, Backend::kAvx2, Backend::kIfma};

// On other architectures the two vector cases are not compiled, so those backends fall to the
// default and count as unsupported.
bool cpuRuns(Backend b) {
  switch (b) {
    case Backend::kPortable:
      return true;
#if defined(__x86_64__)
    case Backend::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Backend::kIfma:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
#endif
    default:
      return false;
  }
}

}  // namespace

std::string_view BackendName(Backend b) {
  switch (b) {
    case Backend::kAvx2:
      return "avx2";
    case Backend::kIfma:
      return "ifma";
    default:
      return "portable";
  }
}

std::vector<Backend> SupportedBackends() {
  std::vector<Backend> out;
  for (Backend b : kAll) {
    if (cpuRuns(b)) {
      out.push_back(b);
    }
  }
  return out;
}

Result<Backend> BackendFromEnvironment() {
  const std::vector<Backend> supported = SupportedBackends();
  const char* value = std::getenv(BackendVariable);
  if (value == nullptr || std::string_view(value) == "auto") {
    // The list cannot be empty here, since cpuRuns accepts kPortable on every CPU.
    return supported.back();
  }
  std::string has;
  for (Backend b : supported) {
    has += (has.empty() ? "" : ", ") + std::string(BackendName(b));
  }
  const std::string head = std::string(BackendVariable) + "=" + encoding::Quote(value);
  for (Backend b : kAll) {
    if (BackendName(b) != value) {
      continue;
    }
    // A backend forced by name is an error when the CPU lacks it; there is no quiet fall back to
    // another.
    if (!cpuRuns(b)) {
      return errors::New(head + ": this CPU cannot run that backend; it has " + has);
    }
    return b;
  }
  return errors::New(head + ": not a backend (portable, avx2, ifma, auto); this CPU has " + has);
}

Backend ActiveBackend() {
  // The static is initialised once, even with concurrent callers, so the environment is read on
  // the first call and later changes to it have no effect. A bad value aborts on that first call.
  static const Backend active = [] {
    const Result<Backend> b = BackendFromEnvironment();
    if (!b.ok()) {
      errors::Abort(b.error().Message());
    }
    return *b;
  }();
  return active;
}

}  // namespace vorla::ed25519
