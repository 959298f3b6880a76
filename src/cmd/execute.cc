#include "cmd/execute.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <utility>

#include "cmd/progress.h"
#include "common/logging/logging.h"
#include "common/quantity/quantity.h"
#include "platform/config/config.h"
#include "platform/digest/digest.h"
#include "platform/fs/fs.h"
#include "platform/json/json.h"

namespace vorla::cmd {
namespace {

std::atomic<bool> reportingOutOfMemory{false};
std::atomic<bool> outOfMemoryAsJSON{false};

// exitOutOfMemory is the new handler. It may run on any thread, in the middle of anything: it
// allocates nothing, and takes no lock that an allocation could be waiting under.
[[noreturn]] void exitOutOfMemory() {
  if (reportingOutOfMemory.exchange(true)) {
    // Another thread ran out too; it reports and ends the process.
    for (;;) {
      ::pause();
    }
  }
  EraseShownProgress();
  static constexpr std::string_view kText = "out of memory\n";
  static constexpr std::string_view kJSON =
      "{\"ok\":false,\"failures\":[{\"error\":\"out of memory\"}]}\n";
  if (outOfMemoryAsJSON.load()) {
    std::fwrite(kJSON.data(), 1, kJSON.size(), stdout);
  }
  std::fflush(stdout);
  if (!outOfMemoryAsJSON.load()) {
    std::fwrite(kText.data(), 1, kText.size(), stderr);
  }
  std::_Exit(1);
}

}  // namespace

void SetOutOfMemoryJSON(bool json) { outOfMemoryAsJSON.store(json); }

void HandleOutOfMemory() {
  std::set_new_handler(exitOutOfMemory);
  digest::HandleAllocationFailures();
  quantity::HandleAllocationFailures();
}

void RegisterLogLevelFlag(cli::FlagSet& flags, cli::Command& root) {
  flags.Var(logging::Level(logging::Level::kInfo), kCfgLogLevel, "log level");
  config::BindFlagSet(flags);
  root.PersistentFlags().AddFlagSet(flags);
}

void ExecuteTree(cli::Command& root, std::span<const std::string> args) {
  // Flags are the registry's only source, so before the command line is parsed this checks
  // the default; it still guards against a default that is not a level.
  logging::Level level;
  if (Status st = level.Set(config::GetString(kCfgLogLevel)); !st.ok()) {
    EarlyLogAndExit(errors::Wrap(st.error(), "root: failed to set log level"));
  }
  if (Status st = root.Execute(args, std::cout, std::cerr); !st.ok()) {
    EarlyLogAndExit(st.error());
  }
  FlushOutputOrExit();
}

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // open takes the lowest free number, which is `fd` while the ones below it are open.
    const int got = ::open("/dev/null", O_RDONLY);
    if (got >= 0 && got != fd) {
      ::close(got);
    }
  }
}

void FlushOutputOrExit() {
  errno = 0;
  std::cout.flush();
  const bool failed = std::fflush(stdout) != 0 || std::cout.fail() || std::ferror(stdout) != 0;
  if (failed) {
    // An earlier failure may have left no errno behind.
    const int err = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    std::cout.clear();
    EarlyLogAndExit(fs::PathError("write", "standard output", err));
  }
}

void ExitSuccess() {
  FlushOutputOrExit();
  std::fflush(nullptr);
  std::_Exit(0);
}

void ExitFailure() {
  // What was written before must not be lost, but nothing is torn down: the process ends here.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(1);
}

void EarlyLogAndExit(const Error& err) { EarlyLogAndExit(err, {}); }

void EarlyLogAndExit(const Error& err, std::string_view more) {
  std::string text = err.Message() + "\n";
  if (!more.empty()) {
    text.append(more).append("\n");
  }
  // Earlier output comes first.
  std::cout.flush();
  std::fflush(nullptr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  ExitFailure();
}

Result<std::string> ReadDocument(const std::string& path) {
  return fs::ReadFile(path, json::kMaxInputBytes);
}

void PrintReportOrExit(const Result<std::string>& report) {
  if (!report.ok()) {
    EarlyLogAndExit(report.error());
  }
  std::cout << *report;
  FlushOutputOrExit();
}

}  // namespace vorla::cmd
