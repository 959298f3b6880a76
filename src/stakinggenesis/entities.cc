#include "stakinggenesis/entities.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/encoding/quote.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/json/json.h"
#include "platform/parallel/parallel.h"
#include "registry/api/api.h"
#include "stakinggenesis/logger.h"
#include "stakinggenesis/output.h"

namespace vorla::stakinggenesis {
namespace {

// quotedName is the package name between double quotes, written as Quote writes it when it
// would not show as it is.
std::string quotedName(std::string_view name) {
  if (!encoding::Printable(name)) {
    return encoding::Quote(name);
  }
  std::string quoted = "\"";
  return quoted.append(name).append("\"");
}

Error noSuchPackage(std::string_view name) {
  return errors::New("Entity for " + quotedName(name) + " does not exist");
}

// DescriptorPath prints as the path of a package's descriptor. Logged as it is, the path is
// joined only when the record is written, not for every package at every level.
struct DescriptorPath {
  std::string_view dir;
  std::string_view name;
  std::string String() const { return fs::Join({dir, name, internal::kDescriptorPath}); }
};

}  // namespace

Status EntitiesDirectory::forEachPackage(
    const LoadOptions& options, bool stopAtFailure,
    const std::function<bool(std::string&, Result<entity::Entity>&&)>& decide) const {
  Result<std::vector<fs::DirEntry>> listed = fs::ReadDir(path_);
  if (!listed.ok()) {
    internal::logger().Error("failed to load the entities directory", "err", listed.error(),
                             "entities_dir", path_);
    return listed.error();
  }
  std::vector<fs::DirEntry> listing = std::move(listed).value();
  std::vector<std::string> names;
  for (fs::DirEntry& e : listing) {
    if (e.isDir) {
      names.push_back(std::move(e.name));
    }
  }
  listing = {};
  // A resource error would name a healthy package; it ends the walk as the system's error.
  std::optional<Error> systemError;
  auto stopsAll = [](const Result<entity::Entity>& got) {
    return !got.ok() && fs::IsResourceError(got.error());
  };
  const size_t total = names.size();
  auto decided = [&](size_t done) {
    if (options.Progress) {
      options.Progress(done, total);
    }
  };
  const unsigned threads = options.Threads == 0 ? parallel::CPUs() : options.Threads;
  // Packages are loaded in groups whose signatures are verified together; the outcomes are
  // still decided one by one, in name order, up to the first failure.
  const size_t groups = (total + kGroup - 1) / kGroup;
  auto load = [&](size_t g) {
    const size_t first = g * kGroup;
    return loadGroup(std::span(names).subspan(first, std::min(kGroup, total - first)), options);
  };
  auto decideGroup = [&](size_t g, std::vector<Result<entity::Entity>>& got) {
    for (size_t j = 0; j < got.size(); j++) {
      const size_t i = g * kGroup + j;
      logLoading(names[i]);
      if (stopsAll(got[j])) {
        systemError = errors::Wrap(got[j].error(), "loading stopped by a system error");
        return false;
      }
      const bool failed = !got[j].ok();
      const bool more = decide(names[i], std::move(got[j]));
      decided(i + 1);
      if (!more || (stopAtFailure && failed)) {
        return false;
      }
    }
    return true;
  };
  if (threads <= 1) {
    for (size_t g = 0; g < groups; g++) {
      std::vector<Result<entity::Entity>> got = load(g);
      if (!decideGroup(g, got)) {
        break;
      }
    }
    return systemError.has_value() ? Status(*systemError) : errors::Ok();
  }
  // A name is read by the one worker that loads it, and handed to `decide` only afterwards.
  parallel::InOrder(
      groups, threads, load,
      [&](const std::vector<Result<entity::Entity>>& got) {
        return std::any_of(got.begin(), got.end(), [&](const auto& r) {
          return (stopAtFailure && !r.ok()) || stopsAll(r);
        });
      },
      [&](size_t g, std::vector<Result<entity::Entity>> got) { return decideGroup(g, got); },
      std::max<size_t>(parallel::kSlotsPerThread / kGroup, 1));
  return systemError.has_value() ? Status(*systemError) : errors::Ok();
}

Status EntitiesDirectory::Load(const LoadOptions& options) {
  EntityMap loaded;
  VORLA_TRY(loadEach(options, [&](std::string& name, entity::Entity&& ent) {
    loaded.emplace_hint(loaded.end(), std::move(name), std::move(ent));
  }));
  entities_ = std::move(loaded);
  return errors::Ok();
}

Status EntitiesDirectory::loadEach(
    const LoadOptions& options,
    const std::function<void(std::string&, entity::Entity&&)>& take) const {
  std::optional<Error> failure;
  VORLA_TRY(forEachPackage(options, true, [&](std::string& name, Result<entity::Entity>&& got) {
    if (!got.ok()) {
      failure = got.error();
      if (options.Failed) {
        options.Failed(name);
      }
      return false;
    }
    take(name, std::move(*got));
    return true;
  }));
  if (failure.has_value()) {
    return *failure;
  }
  return errors::Ok();
}

void EntitiesDirectory::logLoading(std::string_view name) const {
  internal::logger().Debug("loading entity directory", "dir", DescriptorPath{path_, name});
}

Result<entity::Entity> EntitiesDirectory::loadEntityDir(std::string_view name, bool idOnly) const {
  const std::string one(name);
  LoadOptions options;
  options.IDOnly = idOnly;
  std::vector<Result<entity::Entity>> got = loadGroup(std::span(&one, 1), options);
  return std::move(got[0]);
}

std::vector<Result<entity::Entity>> EntitiesDirectory::loadGroup(std::span<const std::string> names,
                                                                 const LoadOptions& options) const {
  std::vector<Result<entity::SignedEntity>> envelopes;
  envelopes.reserve(names.size());
  std::vector<signature::VerifyRequest> requests;
  for (const std::string& name : names) {
    envelopes.push_back(readEntityDir(name, options));
    if (envelopes.back().ok()) {
      requests.push_back(
          envelopes.back()->Signed.Request(registry::RegisterGenesisEntitySignatureContext));
    }
  }
  bool verified[kGroup];
  signature::VerifyMany(requests, std::span(verified, requests.size()));
  std::vector<Result<entity::Entity>> out;
  out.reserve(names.size());
  size_t next = 0;
  for (Result<entity::SignedEntity>& envelope : envelopes) {
    if (!envelope.ok()) {
      out.push_back(envelope.error());
      continue;
    }
    out.push_back(openEntity(*envelope, verified[next++], options.IDOnly));
  }
  return out;
}

Result<entity::SignedEntity> EntitiesDirectory::readEntityDir(std::string_view name,
                                                              const LoadOptions& options) const {
  const std::string path = fs::Join({path_, name, internal::kDescriptorPath});
  entity::SignedEntity signedEntity;
  {
    // Almost every descriptor is there: read it first, and only when that fails look again to
    // tell a missing descriptor from one that cannot be read. A path lookup per package is a
    // sizeable share of the work.
    fs::FileID id;
    Result<std::string> raw = fs::ReadRegularFile(path, internal::kMaxPackageFileBytes, &id);
    if (options.Output.has_value() && options.Output->ID == id) {
      return sameFile(options.Output->Path, path);
    }
    if (!raw.ok()) {
      VORLA_ASSIGN_OR_RETURN(const bool present, internal::isFile(path));
      if (!present) {
        return noSuchPackage(name);
      }
      return raw.error();
    }
    VORLA_TRY(json::Unmarshal(*raw, signedEntity));
  }
  return signedEntity;
}

Result<entity::Entity> EntitiesDirectory::openEntity(const entity::SignedEntity& signedEntity,
                                                     bool verified, bool idOnly) {
  entity::Entity ent;
  VORLA_TRY(signedEntity.Signed.OpenVerified(verified, ent));
  VORLA_TRY(signedEntity.Signed.Signature.SanityCheck(ent.ID));
  if (idOnly) {
    return entity::Entity{.ID = ent.ID, .Nodes = std::nullopt, .AllowEntitySignedNodes = false};
  }
  return ent;
}

const EntityMap& EntitiesDirectory::All() const {
  static const EntityMap kNone;
  return entities_.has_value() ? *entities_ : kNone;
}

Result<entity::Entity> EntitiesDirectory::ResolveEntity(std::string_view name) const {
  const EntityMap& all = All();
  if (auto it = all.find(name); it != all.end()) {
    return it->second;
  }
  return errors::New("Entity " + encoding::QuoteUnprintable(name) + " does not exist");
}

Result<EntitiesDirectory> LoadEntitiesDirectory(std::string path, const LoadOptions& options) {
  EntitiesDirectory dir(std::move(path));
  VORLA_TRY(dir.Load(options));
  return dir;
}

Status LoadEach(const std::string& path, const LoadOptions& options,
                const std::function<void(std::string&, entity::Entity&&)>& take) {
  return EntitiesDirectory(path).loadEach(options, take);
}

Result<PackageReport> CheckPackages(const std::string& path, const LoadOptions& options) {
  const EntitiesDirectory dir(path);
  PackageReport report;
  VORLA_TRY(
      dir.forEachPackage(options, false, [&](std::string& name, Result<entity::Entity>&& got) {
        report.Total++;
        if (!got.ok()) {
          report.Failures.push_back({std::move(name), got.error()});
        }
        return true;
      }));
  return report;
}

namespace internal {

Result<bool> isFile(const std::string& path) {
  Result<struct stat> st = fs::Stat(path);
  if (!st.ok()) {
    // A component that is a plain file means the descriptor is absent just as surely.
    if (errors::Is(st.error(), fs::ErrNotExist) || errors::Is(st.error(), fs::ErrNotDir)) {
      return false;
    }
    return st.error();
  }
  return !S_ISDIR(st->st_mode);
}

}  // namespace internal
}  // namespace vorla::stakinggenesis
