#include "stakinggenesis/output.h"

#include <sys/stat.h>

#include <string_view>

#include "platform/encoding/quote.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"

namespace vorla::stakinggenesis {
namespace {

std::string parentOf(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : p.substr(0, slash);
}

// whereWritten is the real path of the directory the output goes into: that of the file a
// link at the path names, when it exists.
Result<std::string> whereWritten(const std::string& output) {
  if (Result<std::string> real = fs::RealPath(output); real.ok()) {
    return parentOf(*real);
  }
  return fs::RealPath(parentOf(output));
}

// packageHolding is the name of the package of the entities directory `entities` (a real
// path) that holds the real directory `dir`, or empty. A package is a directory entry of its
// own, not a symbolic link to one.
std::string packageHolding(const std::string& entities, const std::string& dir) {
  const std::string top = entities == "/" ? entities : entities + "/";
  if (!dir.starts_with(top)) {
    return "";
  }
  const std::string_view rest = std::string_view(dir).substr(top.size());
  std::string name(rest.substr(0, rest.find('/')));
  if (name.empty()) {
    return "";
  }
  Result<struct stat> st = fs::Lstat(top + name);
  return st.ok() && S_ISDIR(st->st_mode) ? name : "";
}

}  // namespace

Error sameFile(std::string_view output, std::string_view input) {
  return errors::New("output path " + encoding::QuoteUnprintable(output) +
                     " is the same file as the input " + encoding::QuoteUnprintable(input));
}

Result<std::optional<OutputFile>> CheckOutputPath(const std::string& output,
                                                  const GenesisOptions& options) {
  // A path that cannot be looked at is left to the read or the write that reports it.
  Result<std::optional<fs::FileID>> outID = fs::IDOf(output);
  const std::optional<fs::FileID> out = outID.ok() ? *outID : std::nullopt;
  if (out.has_value() && !options.ConsensusParametersLoader) {
    const std::string params = internal::resolveConsensusParametersPath(options);
    if (Result<std::optional<fs::FileID>> in = fs::IDOf(params); in.ok() && *in == out) {
      return sameFile(output, params);
    }
  }
  Result<std::string> entities = fs::RealPath(options.EntitiesDirectoryPath);
  Result<std::string> dir = whereWritten(output);
  if (entities.ok() && dir.ok()) {
    if (const std::string package = packageHolding(*entities, *dir); !package.empty()) {
      return errors::New(
          "output path " + encoding::QuoteUnprintable(output) +
          " lies inside the package directory " +
          encoding::QuoteUnprintable(fs::Join({options.EntitiesDirectoryPath, package})));
    }
  }
  if (!out.has_value()) {
    return std::optional<OutputFile>();
  }
  return std::optional<OutputFile>(OutputFile{output, *out});
}

}  // namespace vorla::stakinggenesis
