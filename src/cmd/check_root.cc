#include "cmd/check_root.h"

#include <memory>

#include "cmd/execute.h"
#include "common/version/version.h"

namespace vorla::cmd {
namespace {

struct CheckRoot {
  std::unique_ptr<cli::Command> cmd;
  std::unique_ptr<cli::FlagSet> flags;
};

CheckRoot& checkRoot() {
  static CheckRoot r;
  return r;
}

}  // namespace

void InitCheckRoot() {
  CheckRoot& r = checkRoot();
  r.cmd = std::make_unique<cli::Command>(
      "staking-ledger-check", "Checks a network's genesis inputs with the system's sanity checks");
  r.cmd->SetVersion(std::string(version::SoftwareVersion));
  r.flags = std::make_unique<cli::FlagSet>("staking-ledger-check");
  RegisterLogLevelFlag(*r.flags, *r.cmd);
}

cli::Command& checkRootCmd() {
  CheckRoot& r = checkRoot();
  if (r.cmd == nullptr) {
    errors::Abort("cmd: the check root command is used before InitCheckRoot");
  }
  return *r.cmd;
}

void ExecuteCheck(std::span<const std::string> args) {
  // Every check reads only its flags: an argument it would drop is a mistake to report (a
  // boolean flag given "false" after a blank, a second file), and so is a command name after
  // "--".
  cli::Command& root = checkRootCmd();
  root.SetNoArgs(true);
  for (cli::Command* c : root.Commands()) {
    c->SetNoArgs(true);
  }
  ExecuteTree(root, args);
}

}  // namespace vorla::cmd
