// The output guard: a run never writes over one of its own inputs.
#ifndef VORLA_STAKINGGENESIS_OUTPUT_H_
#define VORLA_STAKINGGENESIS_OUTPUT_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "stakinggenesis/entities.h"
#include "stakinggenesis/ledger.h"

namespace vorla::stakinggenesis {

// CheckOutputPath refuses, before anything is read, an output path that is the consensus-
// parameters file the run over `options` reads ("output path <out> is the same file as the
// input <file>", symbolic links followed), or that lies inside a package directory of the
// entities directory ("output path <out> lies inside the package directory <dir>"). A file at
// the top of the entities directory is allowed: the loader reads none. Whether the output is
// a package's descriptor is known only once the packages are read: the returned file, when the
// output exists, is what LoadOptions::Output takes for that.
Result<std::optional<OutputFile>> CheckOutputPath(const std::string& output,
                                                  const GenesisOptions& options);

// sameFile is the error of an output path that is the input `input`: "output path <output> is
// the same file as the input <input>", names from outside escaped.
Error sameFile(std::string_view output, std::string_view input);

}  // namespace vorla::stakinggenesis

#endif  // VORLA_STAKINGGENESIS_OUTPUT_H_
