/*
 * Reads a registry genesis document, runs its sanity check and reports how many entities, runtimes
 * and nodes it holds. The command's action prepares the blacklists, loads the file and passes the
 * text to RegistryReport, whose result FinishCheck presents in the chosen format. CheckRegistry is
 * a second way into the same check, for callers that want the text of a pass.
 */
#include "cmd/check_registry.h"

#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "cmd/execute.h"
#include "cmd/report.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/sgx/sgx.h"
#include "platform/cli/flag.h"
#include "platform/config/config.h"
#include "platform/json/json.h"
#include "platform/parallel/parallel.h"
#include "registry/api/genesis.h"
#include "vorla-node/cmd/common/flags.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoRegistryGenesis{
    "must set a registry genesis file with --genesis"};

constexpr std::string_view kRegistryDescription =
    "Checks the registry part of a genesis document\n"
    "\n"
    "        Fails on members the document's schema does not know, then opens every signed\n"
    "        entity, runtime and node descriptor and runs the registry sanity checks in order.\n"
    "        On success prints ok and the numbers of distinct entities, runtimes and nodes";

}  // namespace

Result<Report> RegistryReport(std::string_view document, bool allowUnknown, unsigned threads,
                              registry::Genesis* read) {
  registry::Genesis g;
  VORLA_ASSIGN_OR_RETURN(Report report, ReadChecked(document, g, allowUnknown));
  // Unknown members come back as a successful Result whose report has Failures, so a caller must
  // look at both before taking the document as passed.
  if (!report.Failures.empty()) {
    // The wrong document, most likely: its checks would say nothing of use.
    return report;
  }
  // This has to stay ahead of the loop below, which dereferences each optional entity without
  // testing it.
  VORLA_TRY(g.SanityCheck(threads));
  // Every entity envelope that passed was signed by its own entity's key.
  std::set<signature::PublicKey> entities;
  // The set counts keys, not envelopes: envelopes signed by keys A, A and B give 2 entities.
  // Runtimes and nodes are plain list lengths.
  for (const std::optional<entity::SignedEntity>& se : g.Entities) {
    entities.insert(se->Signed.Signature.PublicKey);
  }
  report.Figures = {
      {.Key = "entities", .Value = std::to_string(entities.size()), .Number = true},
      {.Key = "runtimes", .Value = std::to_string(g.Runtimes.size()), .Number = true},
      {.Key = "nodes", .Value = std::to_string(g.Nodes.size()), .Number = true},
  };
  // Comes last because the move empties `g` of what the figures were counted from. On every
  // earlier return the caller's object is left untouched.
  if (read != nullptr) {
    *read = std::move(g);
  }
  return report;
}

Result<std::string> CheckRegistry(std::string_view document, unsigned threads,
                                  registry::Genesis* read) {
  // With unknown members allowed they do not become failures, so the report turned into text here
  // is that of a pass.
  VORLA_ASSIGN_OR_RETURN(const Report report, RegistryReport(document, true, threads, read));
  return TextOf(report);
}

void RegisterRegistryCheckCmd(cli::Command& parent) {
  auto cmd =
      std::make_unique<cli::Command>("registry", "Checks the registry part of a genesis document");
  cmd->SetLong(std::string(kRegistryDescription));
  cli::StringValue& genesis =
      cmd->Flags().String("genesis", "", "the registry genesis file to check");
  // The check reads this flag through the configuration registry.
  static cli::FlagSet dontBlame("registry");
  dontBlame.Bool(std::string(registry::kCfgDebugDontBlameVorla), false,
                 "Allow the unsafe debug parameters (UNSAFE)");
  // The registry and the command are given the same set, which ties the parsed flag to the key the
  // check looks up. Being static, the set outlives this call; a second call would define the flag
  // in it again.
  config::BindFlagSet(dontBlame);
  cmd->Flags().AddFlagSet(dontBlame);
  cli::BoolValue& allowTestKeys = cmd->Flags().Bool(std::string(cmdcommon::kCfgDebugAllowTestKeys),
                                                    false, "Allow test keys (UNSAFE)");
  cli::BoolValue& allowUnknown = AddAllowUnknownFlag(*cmd);
  Format& format = AddFormatFlag(*cmd);
  cmd->SetAction([&genesis, &allowTestKeys, &allowUnknown, &format](cli::Command&,
                                                                    std::span<const std::string>) {
    // Done in the action, since the flag has its value only after parsing, and before
    // RegistryReport, whose sanity check needs both lists.
    memory::BuildPublicKeyBlacklist(allowTestKeys.Get());
    sgx::BuildMrSignerBlacklist(allowTestKeys.Get());
    // The lambda is called on the spot, so a missing flag, an unreadable file and a failed check
    // all reach FinishCheck as one Result and are reported in the same format.
    FinishCheck(
        [&]() -> Result<Report> {
          if (genesis.String().empty()) {
            return errNoRegistryGenesis;
          }
          VORLA_ASSIGN_OR_RETURN(const std::string document, ReadDocument(genesis.String()));
          return RegistryReport(document, allowUnknown.Get(), parallel::CPUs());
        }(),
        format);
    return errors::Ok();
  });
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
