#include "common/grpc/grpc.h"

#include <memory>

#include "platform/config/config.h"
#include "platform/errors/errors.h"

namespace vorla::grpc {
namespace {

std::unique_ptr<cli::FlagSet>& flagSet() {
  static std::unique_ptr<cli::FlagSet> fs;
  return fs;
}

}  // namespace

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
