/*
 * Holds the remote-call layer's start-up state in function-local statics: a locked set of codec
 * names and a flag set. RegisterCodecs fills the first for HasCodec. RegisterFlags creates the
 * second, which Flags then hands out.
 */
#include "common/grpc/grpc.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "common/cbor/cbor.h"
#include "platform/config/config.h"

namespace vorla::grpc {
namespace {

// Null until RegisterFlags runs, which is how both callers detect a wrong order of calls. No lock
// guards it, so registration must finish before other threads call Flags.
std::unique_ptr<cli::FlagSet>& flagSet() {
  static std::unique_ptr<cli::FlagSet> fs;
  return fs;
}

struct Codecs {
  std::shared_mutex mu;
  std::set<std::string, std::less<>> names;
};

Codecs& theCodecs() {
  static Codecs c;
  return c;
}

}  // namespace

void RegisterCodecs() {
  Codecs& c = theCodecs();
  std::unique_lock lock(c.mu);
  // A set ignores a repeated name, so a second call changes nothing.
  c.names.emplace(cbor::CBORCodec().Name());
}

bool HasCodec(std::string_view name) {
  Codecs& c = theCodecs();
  std::shared_lock lock(c.mu);
  return c.names.contains(name);
}

void RegisterFlags() {
  std::unique_ptr<cli::FlagSet>& fs = flagSet();
  if (fs != nullptr) {
    errors::Abort("grpc: flags registered twice");
  }
  fs = std::make_unique<cli::FlagSet>();
  fs->Bool(kCfgLogDebug, false, "gRPC request/responses in debug logs (very verbose)");
  fs->MarkHidden(kCfgLogDebug);
  config::BindFlagSet(*fs);
}

cli::FlagSet& Flags() {
  std::unique_ptr<cli::FlagSet>& fs = flagSet();
  if (fs == nullptr) {
    errors::Abort("grpc: flags used before RegisterFlags");
  }
  return *fs;
}

}  // namespace vorla::grpc
