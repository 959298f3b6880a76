#include "cmd/startup.h"

#include "cmd/execute.h"
#include "common/crypto/hash/hash.h"
#include "common/entity/entity.h"
#include "common/errors/errors.h"
#include "common/grpc/grpc.h"
#include "common/node/address.h"
#include "common/version/version.h"
#include "consensus/api/transaction/transaction.h"
#include "ed25519/ed25519.h"
#include "registry/api/api.h"
#include "staking/api/api.h"
#include "storage/api/api.h"

namespace vorla::cmd {

void RegisterModules() {
  // First: from here on no allocation may fail in any other way.
  HandleOutOfMemory();
  // A forced Ed25519 backend that this CPU cannot run stops the program before any work.
  if (const Result<ed25519::Backend> backend = ed25519::BackendFromEnvironment(); !backend.ok()) {
    EarlyLogAndExit(backend.error());
  }
  // Logging needs no set-up: loggers taken from here on are bound when it is initialised.
  version::Init();
  hash::Init();
  // The coded-error registry before every module that registers coded errors.
  errors::RegisterErrors();
  transaction::Register();
  storage::Register();
  registry::RegisterErrors();
  registry::RegisterContexts();
  registry::RegisterService();
  registry::RegisterMethods();
  staking::Register();
  // The test signer records its key as a test key, so it must exist before a command builds
  // the blacklists.
  entity::InitTestEntity();
  node::InitReservedNetworks();
  grpc::RegisterCodecs();
}

}  // namespace vorla::cmd
