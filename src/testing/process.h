// Process-level tests: run a built program and collect its exit status and output.
#ifndef VORLA_TESTING_PROCESS_H_
#define VORLA_TESTING_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vorla::testing {

struct Outcome {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Limits are applied to the child alone.
struct Limits {
  mode_t umask = 022;
  std::optional<rlim_t> fileSize;  // RLIMIT_FSIZE, with SIGXFSZ ignored
};

// Run starts `path` with `args` and collects both of its output streams.
Outcome Run(const std::string& path, const std::vector<std::string>& args, Limits limits = {});

}  // namespace vorla::testing

#endif  // VORLA_TESTING_PROCESS_H_
