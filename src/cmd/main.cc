// The program entry of staking-ledger: the start-up registrations, each after the modules it
// depends on, then the command line.
#include <string>
#include <vector>

#include "cmd/root.h"
#include "common/crypto/hash/hash.h"
#include "common/entity/entity.h"
#include "common/errors/errors.h"
#include "common/grpc/grpc.h"
#include "common/version/version.h"
#include "consensus/api/transaction/transaction.h"
#include "registry/api/api.h"
#include "staking/api/api.h"
#include "stakinggenesis/logger.h"
#include "storage/api/api.h"
#include "vorla-node/cmd/common/flags.h"

int main(int argc, char** argv) {
  using namespace vorla;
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
  staking::Register();
  // The test signer records its key as a test key, so it must exist before the blacklist is
  // built by the command's initialisation.
  entity::InitTestEntity();
  grpc::RegisterCodecs();
  grpc::RegisterFlags();
  cmdcommon::RegisterFlags();
  stakinggenesis::InitLogger();
  cmd::InitRoot();
  // Last: the root's log.level replaces the common flag sets' binding of the key.
  cmd::RegisterRootFlags();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cmd::Execute(args);
  return 0;
}
