// Process-level tests: run a built program and collect its exit status and output.
#ifndef VORLA_TESTING_PROCESS_H_
#define VORLA_TESTING_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/gate.h"

namespace vorla::testing {

struct Outcome {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  int signal = 0;   // the signal that ended the process, 0 when it exited
  std::string out;
  std::string err;
};

// Limits are applied to the child alone.
struct Limits {
  mode_t umask = 022;
  std::optional<rlim_t> fileSize;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  // RLIMIT_AS: the most memory the child may map. Not applied in sanitizer builds, whose
  // shadow memory alone is larger than any such limit (see AddressSpaceLimited).
  std::optional<rlim_t> addressSpace = std::nullopt;
  // errTerminal makes standard error a pseudo-terminal in raw mode (no line-feed translation);
  // what the terminal receives is collected as `err`.
  bool errTerminal = false;
  // openFiles is RLIMIT_NOFILE, the descriptors the child may hold, its standard streams the
  // only ones open when it starts.
  std::optional<rlim_t> openFiles = std::nullopt;
  // user, when set, is the user the child runs as, with the group of the same number (from
  // root).
  std::optional<uid_t> user = std::nullopt;
  // outFile, when set, is opened for writing as standard output instead of collecting it
  // ("/dev/full"); the empty name closes standard output.
  std::optional<std::string> outFile = std::nullopt;
};

// AddressSpaceLimited tells whether Limits::addressSpace is applied in this build. Where it
// is not, a test whose input is large only to be measured against the limit may keep it small.
bool AddressSpaceLimited();

// Run starts `path` with `args` and collects both of its output streams.
Outcome Run(const std::string& path, const std::vector<std::string>& args, Limits limits = {});

// GatedOutcome is the outcome of a gated run; `reached` is true when the gate signalled or
// released the program before it ended.
struct GatedOutcome : Outcome {
  bool reached = false;
};

// RunGated is Run with `gate` on the program's system calls from its first instruction
// (gate.h). Check GateAvailable first.
GatedOutcome RunGated(const std::string& path, const std::vector<std::string>& args,
                      const Gate& gate, Limits limits = {});

// FailLargeAllocations caps the calling process's address space at 4 GiB, so that a larger
// allocation fails however much memory the machine has, and sets a new handler that writes
// "new handler" on standard error and ends the process with status 3: the body of a death
// test of what a failed allocation calls. Not under a sanitizer, which reserves more.
void FailLargeAllocations();

// CommandLine is `program` and `args` joined by blanks, for naming a case.
std::string CommandLine(std::string_view program, const std::vector<std::string>& args);

// UsageOf is a command's usage: its help text from "Usage:" on.
std::string UsageOf(const std::string& help);

// FlagError is what a command tree writes on standard error for a command-line error `msg`:
// the "Error:" line, then the command's usage, then the message once more.
std::string FlagError(const std::string& msg, const std::string& usage);

}  // namespace vorla::testing

#endif  // VORLA_TESTING_PROCESS_H_
