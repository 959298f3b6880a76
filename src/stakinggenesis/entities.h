// The entities directory: one sub-directory per entity package, each holding the entity's
// signed descriptor at entity/entity_genesis.json. Loading verifies every descriptor under the
// registry's entity-registration context and requires that the entity signed it itself; it
// succeeds for every package or reports the first failure in name order.
#ifndef VORLA_STAKINGGENESIS_ENTITIES_H_
#define VORLA_STAKINGGENESIS_ENTITIES_H_

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/entity/entity.h"
#include "platform/errors/errors.h"
#include "platform/fs/fs.h"

namespace vorla::stakinggenesis {

// EntityMap holds entities by package name, in the byte order of the names.
using EntityMap = std::map<std::string, entity::Entity, std::less<>>;

// Entities is a source of entities for the genesis creator.
class Entities {
 public:
  virtual ~Entities() = default;

  // All is every entity by package name; empty when nothing was loaded. Callers only read it.
  virtual const EntityMap& All() const = 0;
  // ResolveEntity is the entity of the package `name`, or the error "Entity <name> does not
  // exist".
  virtual Result<entity::Entity> ResolveEntity(std::string_view name) const = 0;
};

// OutputFile is the existing file a run is to write, which it must not read as an input.
struct OutputFile {
  std::string Path;
  fs::FileID ID;
};

// LoadOptions says how a directory is loaded; the defaults are those of the command.
struct LoadOptions {
  // Threads is how many packages are read and verified at once; 0 is one per processor the
  // process may run on. With 1 the packages are loaded one after the other on the caller.
  unsigned Threads = 0;
  // Progress, when set, is told after every package that `done` of `total` packages are
  // decided. It runs on the calling thread.
  std::function<void(size_t done, size_t total)> Progress;
  // IDOnly keeps of every entity its ID alone, all that the ledger needs, and drops the rest
  // of the descriptor as soon as it is verified.
  bool IDOnly = false;
  // Failed, when set, is told the name of the package whose failure a load returns.
  std::function<void(std::string_view name)> Failed;
  // Output, when set, is the file the run writes: a package whose descriptor is that file fails
  // ("output path <path> is the same file as the input <descriptor>").
  std::optional<OutputFile> Output;
};

// PackageFailure is a package that does not load, and why.
struct PackageFailure {
  std::string Name;
  Error Err;
};

// PackageReport is the outcome of checking every package of a directory.
struct PackageReport {
  size_t Total = 0;
  std::vector<PackageFailure> Failures;  // in name order
};

// EntitiesDirectory is the entities of one directory. It owns the decoded entities.
class EntitiesDirectory final : public Entities {
 public:
  explicit EntitiesDirectory(std::string path) : path_(std::move(path)) {}

  // Load reads and verifies every package of the directory: entries that are not directories
  // (symbolic links included) are skipped, every other entry must hold a descriptor that
  // verifies. A resource error of the system (fs::IsResourceError: out of file descriptors,
  // an I/O error) is no package's fault: it stops the load as the error "loading stopped by a
  // system error: ...". Packages are verified on several threads, but decided in name order, so the
  // error returned is that of the first failing package in name order and no package after it
  // is logged (some may have been read by then); the entities loaded before stay as they were.
  // So they do when the directory cannot be listed, whose listing error is returned. With the
  // debug level, "loading entity directory" is logged for every package looked at, in name
  // order, with `dir` the descriptor's path.
  Status Load(const LoadOptions& options = {});

  const EntityMap& All() const override;
  Result<entity::Entity> ResolveEntity(std::string_view name) const override;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::optional<EntityMap> entities_;  // absent until a load succeeds
};

// LoadEntitiesDirectory makes the directory object for `path` and loads it; on failure it
// returns Load's error.
Result<EntitiesDirectory> LoadEntitiesDirectory(std::string path, const LoadOptions& options = {});

// LoadEach loads and verifies the directory at `path` as Load does, but keeps nothing: it hands
// every entity to `take`, with its package name, in name order as it is decided, and returns
// the error Load would. No entity after a failing package is handed over.
Status LoadEach(const std::string& path, const LoadOptions& options,
                const std::function<void(std::string& name, entity::Entity&& ent)>& take);

// CheckPackages loads and verifies every package of the directory at `path` as Load does, but
// goes on past a failure: it reports how many packages there are and every failing one with
// its error, in name order. Only a directory that cannot be listed, or a resource error of the
// system, fails.
Result<PackageReport> CheckPackages(const std::string& path, const LoadOptions& options = {});

namespace internal {

// isFile reports whether `path`, following symbolic links, names something other than a
// directory. A path that does not exist (or below a component that is not a directory) is
// not a file; any other status error is returned ("stat <path>: ...").
Result<bool> isFile(const std::string& path);

// kDescriptorPath is where a package keeps its signed descriptor.
inline constexpr std::string_view kDescriptorPath = "entity/entity_genesis.json";

// kMaxPackageFileBytes bounds each file read from a package. A descriptor is a few hundred
// bytes, one naming a thousand nodes well under 1 MiB.
inline constexpr size_t kMaxPackageFileBytes = size_t{16} << 20;

}  // namespace internal
}  // namespace vorla::stakinggenesis

#endif  // VORLA_STAKINGGENESIS_ENTITIES_H_
