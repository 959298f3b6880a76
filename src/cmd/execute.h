// How the programs' command trees run and how their failures end the process.
#ifndef VORLA_CMD_EXECUTE_H_
#define VORLA_CMD_EXECUTE_H_

#include <span>
#include <string>
#include <string_view>

#include "platform/cli/command.h"
#include "platform/errors/errors.h"

namespace vorla::cmd {

// kCfgLogLevel is the configuration key of the root flag `log.level`.
inline constexpr std::string_view kCfgLogLevel = "log.level";

// RegisterLogLevelFlag registers `log.level` (default INFO) in `flags`, binds it to the
// configuration registry in place of any earlier binding of the key, and makes the flags
// persistent flags of `root`. Runs once at start.
void RegisterLogLevelFlag(cli::FlagSet& flags, cli::Command& root);

// ExecuteTree checks the configured log level and runs the command tree `root` over `args`
// (the process arguments without the program name). It returns only on success, once
// standard output is flushed; every failure ends the process through EarlyLogAndExit.
void ExecuteTree(cli::Command& root, std::span<const std::string> args);

// HandleOutOfMemory makes every allocation that fails, operator new's, GMP's and OpenSSL's,
// end the process as EarlyLogAndExit ends it, with the error "out of memory": what was written
// before stays (a progress line is erased), nothing more is written. Runs first at start.
void HandleOutOfMemory();

// SetOutOfMemoryJSON(true) has HandleOutOfMemory's end write its error as a check's JSON report
// on standard output, {"ok":false,"failures":[{"error":"out of memory"}]} and a line feed,
// with nothing on standard error: for a check given --format json.
void SetOutOfMemoryJSON(bool json);

// OpenStandardStreams puts /dev/null, opened for reading only, on each of the descriptors 0, 1
// and 2 that is closed, so that no file the program opens takes its place: with standard
// output closed, a report must fail to be written, not go into the ledger. Runs first in main.
void OpenStandardStreams();

// FlushOutputOrExit flushes standard output. When that or an earlier write to it failed, it
// ends the process through EarlyLogAndExit ("write standard output: no space left on
// device"): a report that was not written is not a success.
void FlushOutputOrExit();

// ExitSuccess ends the process with exit status 0 once standard output is flushed (through
// FlushOutputOrExit, so a report that was not written still fails). Like ExitFailure it runs
// no destructors: for a command whose large results would only be taken apart on the way out.
[[noreturn]] void ExitSuccess();

// ExitFailure ends the process with exit status 1 once what was written is flushed. It runs
// no destructors: a command action calls it while the static command tree runs that action.
[[noreturn]] void ExitFailure();

// EarlyLogAndExit writes the error's text and a line feed to standard error and ends the
// process through ExitFailure.
[[noreturn]] void EarlyLogAndExit(const Error& err);

// EarlyLogAndExit with `more` writes the error's text, a line feed, `more` and a line feed: a
// line that helps after the text that others may depend on.
[[noreturn]] void EarlyLogAndExit(const Error& err, std::string_view more);

// ReadDocument is the whole file at `path`, a document that a check reads, at most the JSON
// reader's limit.
Result<std::string> ReadDocument(const std::string& path);

// PrintReportOrExit writes a check's report to standard output, or ends the process through
// EarlyLogAndExit with the check's error.
void PrintReportOrExit(const Result<std::string>& report);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_EXECUTE_H_
