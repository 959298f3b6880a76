/*
 * Turns the outcome of a package directory check into text or JSON for the command line. The
 * command's action reads the directory flag, builds the key blacklist, runs the package checker
 * behind a progress line and then prints one of two renderings of the same report. An error of the
 * run as a whole goes to FinishCheck, while a package that fails is an entry in the report and
 * does not stop the report from being printed.
 */
#include "cmd/check_packages.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <span>
#include <string_view>

#include "cmd/execute.h"
#include "cmd/progress.h"
#include "cmd/report.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "platform/encoding/quote.h"
#include "stakinggenesis/entities.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errNoEntitiesDir{
    "must set an entities directory with --staking.entities_dir"};

constexpr std::string_view kPackagesDescription =
    "Checks a directory of entity packages\n"
    "\n"
    "        Loads and verifies every package as staking_genesis does, and lists every one\n"
    "        that fails with its error; on success prints ok and the number of packages";

}  // namespace

std::string PackagesReport(const stakinggenesis::PackageReport& report) {
  // A report with Total 0 and no failures passes too, and reads "packages: 0".
  if (report.Failures.empty()) {
    return "ok\npackages: " + std::to_string(report.Total) + "\n";
  }
  std::string out;
  for (const stakinggenesis::PackageFailure& f : report.Failures) {
    // Only the name is quoted; the error text goes in as it is. Unquoted, a line feed in a name
    // would split its entry over two lines.
    out.append(encoding::QuoteUnprintable(f.Name))
        .append(": ")
        .append(f.Err.Message())
        .append("\n");
  }
  out.append(std::to_string(report.Failures.size()))
      .append(" of ")
      .append(std::to_string(report.Total))
      .append(" packages failed\n");
  return out;
}

Report PackagesJSONReport(const stakinggenesis::PackageReport& report) {
  Report r;
  r.Figures = {{"packages", std::to_string(report.Total), true},
               {"failed", std::to_string(report.Failures.size()), true}};
  for (const stakinggenesis::PackageFailure& f : report.Failures) {
    // The initialiser goes by position: the error text is first and the name fourth. The name is
    // not quoted here, unlike in the text form.
    r.Failures.push_back({f.Err.Message(), {}, {}, f.Name, {}});
  }
  return r;
}

void RegisterPackagesCheckCmd(cli::Command& parent) {
  auto cmd = std::make_unique<cli::Command>("packages", "Checks a directory of entity packages");
  cmd->SetLong(std::string(kPackagesDescription));
  cli::StringValue& dir =
      cmd->Flags().String("staking.entities_dir", "", "a directory of entity packages");
  Format& format = AddFormatFlag(*cmd);
  cmd->SetAction([&dir, &format](cli::Command&, std::span<const std::string>) {
    const std::string path = dir.String();
    // There is no return after FinishCheck here or after the check below, so the code that follows
    // relies on it not coming back when given an error.
    if (path.empty()) {
      FinishCheck(errNoEntitiesDir, format);
    }
    // As the tool's initialisation does without debug options: test keys are refused.
    memory::BuildPublicKeyBlacklist(false);
    Progress progress;
    Result<stakinggenesis::PackageReport> report = stakinggenesis::CheckPackages(
        path, {.Threads = 0,
               .Progress = [&](size_t done, size_t total) { progress.Update(done, total); },
               .IDOnly = true,
               .Failed = {},
               .Output = {}});
    // Ends the progress line before the result is looked at, so that neither an error nor a report
    // is written into it.
    progress.Finish();
    if (!report.ok()) {
      FinishCheck(report.error(), format);
    }
    if (format.Get() == Format::kJSON) {
      FinishCheck(PackagesJSONReport(*report), format);
      return errors::Ok();
    }
    std::cout << PackagesReport(*report);
    // ExitFailure flushes as well but ignores a failed write; this call reports one first.
    FlushOutputOrExit();
    if (!report->Failures.empty()) {
      ExitFailure();
    }
    return errors::Ok();
  });
  parent.AddCommand(std::move(cmd));
}

}  // namespace vorla::cmd
