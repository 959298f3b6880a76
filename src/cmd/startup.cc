#include "cmd/startup.h"

#include "common/crypto/hash/hash.h"
#include "common/entity/entity.h"
#include "common/errors/errors.h"
#include "common/grpc/grpc.h"
#include "common/node/address.h"
#include "common/version/version.h"
#include "consensus/api/transaction/transaction.h"
#include "registry/api/api.h"
#include "staking/api/api.h"
#include "storage/api/api.h"

namespace vorla::cmd {

void RegisterModules() {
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
