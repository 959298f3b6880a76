#include "cmd/check_registry.h"

#include <memory>
#include <set>
#include <span>
#include <utility>

#include "cmd/execute.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/sgx/sgx.h"
#include "platform/cli/flag.h"
#include "platform/config/config.h"
#include "platform/json/json.h"
#include "vorla-node/cmd/common/flags.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoGenesis{"must set a registry genesis file with --genesis"};

constexpr std::string_view kLongDescription =
    "Checks the registry part of a genesis document\n"
    "\n"
    "        Opens every signed entity, runtime and node descriptor and runs the registry\n"
    "        sanity checks in order. On success prints ok and the numbers of distinct entities,\n"
    "        runtimes and nodes";

}  // namespace

Result<std::string> CheckRegistry(std::string_view document, registry::Genesis* read) {
  registry::Genesis g;
  VORLA_TRY(json::Unmarshal(document, g));
  VORLA_TRY(g.SanityCheck());
  // Every entity envelope that passed was signed by its own entity's key.
  std::set<signature::PublicKey> entities;
  for (const std::optional<entity::SignedEntity>& se : g.Entities) {
    entities.insert(se->Signed.Signature.PublicKey);
  }
  std::string report = "ok\nentities: ";
  report.append(std::to_string(entities.size()))
      .append("\nruntimes: ")
      .append(std::to_string(g.Runtimes.size()))
      .append("\nnodes: ")
      .append(std::to_string(g.Nodes.size()))
      .append("\n");
  if (read != nullptr) {
    *read = std::move(g);
  }
  return report;
}

void RegisterRegistryCheckCmd(cli::Command& parent) {
  auto cmd =
      std::make_unique<cli::Command>("registry", "Checks the registry part of a genesis document");
  cmd->SetLong(std::string(kLongDescription));
  cli::StringValue& genesis =
      cmd->Flags().String("genesis", "", "the registry genesis file to check");
  // The check reads this flag through the configuration registry.
  static cli::FlagSet dontBlame("registry");
  dontBlame.Bool(std::string(registry::kCfgDebugDontBlameVorla), false,
                 "Allow the unsafe debug parameters (UNSAFE)");
  config::BindFlagSet(dontBlame);
  cmd->Flags().AddFlagSet(dontBlame);
  cli::BoolValue& allowTestKeys = cmd->Flags().Bool(std::string(cmdcommon::kCfgDebugAllowTestKeys),
                                                    false, "Allow test keys (UNSAFE)");
  cmd->SetAction([&genesis, &allowTestKeys](cli::Command&, std::span<const std::string>) {
    memory::BuildPublicKeyBlacklist(allowTestKeys.Get());
    sgx::BuildMrSignerBlacklist(allowTestKeys.Get());
    const std::string path = genesis.String();
    if (path.empty()) {
      EarlyLogAndExit(errNoGenesis);
    }
    PrintReportOrExit(CheckRegistry(ReadFileOrExit(path)));
    return errors::Ok();
  });
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
