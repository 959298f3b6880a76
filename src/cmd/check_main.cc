// The program entry of staking-ledger-check: the modules' start-up registrations, then the root
// and one line per check, then the command line.
#include <string>
#include <vector>

#include "cmd/check_avr.h"
#include "cmd/check_packages.h"
#include "cmd/check_registry.h"
#include "cmd/check_root.h"
#include "cmd/check_staking.h"
#include "cmd/execute.h"
#include "cmd/startup.h"
#include "stakinggenesis/logger.h"

int main(int argc, char** argv) {
  using namespace vorla;
  cmd::OpenStandardStreams();
  cmd::RegisterModules();
  // The packages check logs through the loader's module logger.
  stakinggenesis::InitLogger();

  cmd::InitCheckRoot();
  cmd::RegisterStakingCheckCmd(cmd::checkRootCmd());
  cmd::RegisterRegistryCheckCmd(cmd::checkRootCmd());
  cmd::RegisterAvrCheckCmd(cmd::checkRootCmd());
  cmd::RegisterPackagesCheckCmd(cmd::checkRootCmd());

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cmd::ExecuteCheck(args);
  return 0;
}
