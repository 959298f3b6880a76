// The program entry of staking-ledger: the modules' start-up registrations, then the flag sets
// and the command tree, then the command line.
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/root.h"
#include "cmd/startup.h"
#include "common/grpc/grpc.h"
#include "stakinggenesis/logger.h"
#include "vorla-node/cmd/common/flags.h"

int main(int argc, char** argv) {
  using namespace vorla;
  cmd::OpenStandardStreams();
  cmd::RegisterModules();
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
