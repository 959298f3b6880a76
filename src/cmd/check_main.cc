// The program entry of staking-ledger-check: the start-up registrations that the checks need,
// each after the modules it depends on, then the root and one line per check, then the command
// line.
#include <string>
#include <vector>

#include "cmd/check_avr.h"
#include "cmd/check_registry.h"
#include "cmd/check_root.h"
#include "cmd/check_staking.h"
#include "common/crypto/hash/hash.h"
#include "common/entity/entity.h"
#include "common/errors/errors.h"
#include "common/node/address.h"
#include "common/version/version.h"
#include "consensus/api/transaction/transaction.h"
#include "registry/api/api.h"
#include "staking/api/api.h"

int main(int argc, char** argv) {
  using namespace vorla;
  version::Init();
  hash::Init();
  // The coded-error registry before every module that registers coded errors.
  errors::RegisterErrors();
  transaction::Register();
  staking::Register();
  registry::RegisterErrors();
  registry::RegisterContexts();
  registry::RegisterMethods();
  // The test entity's key is recorded as a test key before the registry check builds the
  // blacklists.
  entity::InitTestEntity();
  node::InitReservedNetworks();

  cmd::InitCheckRoot();
  cmd::RegisterStakingCheckCmd(cmd::checkRootCmd());
  cmd::RegisterRegistryCheckCmd(cmd::checkRootCmd());
  cmd::RegisterAvrCheckCmd(cmd::checkRootCmd());

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cmd::ExecuteCheck(args);
  return 0;
}
