#include "stakinggenesis/entities.h"

#include <sys/stat.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/crypto/signature/public_key.h"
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

void logLoading(std::string_view dir, std::string_view name) {
  internal::logger().Debug("loading entity directory", "dir", DescriptorPath{dir, name});
}

// readEntityDir reads and decodes the descriptor of the package `name` of `dir`: it must exist
// ("Entity for \"<name>\" does not exist") and read and decode; other errors pass through
// unchanged. The file's bytes are released before it returns.
Result<entity::SignedEntity> readEntityDir(const fs::Dir& dir, std::string_view name,
                                           const LoadOptions& options) {
  entity::SignedEntity signedEntity;
  {
    // Almost every descriptor is there: read it first, and only when that fails look again to
    // tell a missing descriptor from one that cannot be read. A path lookup per package is a
    // sizeable share of the work.
    std::string rel(name);
    rel.append("/").append(internal::kDescriptorPath);
    fs::FileID id;
    Result<std::string> raw = dir.ReadRegularFile(rel, internal::kMaxPackageFileBytes, &id);
    if (options.Output.has_value() && options.Output->ID == id) {
      return sameFile(options.Output->Path, fs::Join({dir.path(), rel}));
    }
    if (!raw.ok()) {
      VORLA_ASSIGN_OR_RETURN(const bool present, internal::isFile(fs::Join({dir.path(), rel})));
      if (!present) {
        return noSuchPackage(name);
      }
      return raw.error();
    }
    VORLA_TRY(json::Unmarshal(*raw, signedEntity));
  }
  return signedEntity;
}

// openEntity opens a descriptor whose signature check answered `verified` (else
// signature::ErrVerifyFailed) and requires that the entity's own key signed it
// (signature::ErrPublicKeyMismatch).
Result<entity::Entity> openEntity(const entity::SignedEntity& signedEntity, bool verified,
                                  bool idOnly) {
  entity::Entity ent;
  VORLA_TRY(signedEntity.Signed.OpenVerified(verified, ent));
  VORLA_TRY(signedEntity.Signed.Signature.SanityCheck(ent.ID));
  if (idOnly) {
    return entity::Entity{.ID = ent.ID, .Nodes = std::nullopt, .AllowEntitySignedNodes = false};
  }
  return ent;
}

// loadGroup loads each of at most signature::kVerifyGroup packages of `dir`, their signatures
// verified together. The envelopes are released before it returns.
std::vector<Result<entity::Entity>> loadGroup(const fs::Dir& dir,
                                              std::span<const std::string> names,
                                              const LoadOptions& options) {
  std::vector<Result<entity::SignedEntity>> envelopes;
  envelopes.reserve(names.size());
  std::vector<signature::VerifyRequest> requests;
  for (const std::string& name : names) {
    envelopes.push_back(readEntityDir(dir, name, options));
    if (envelopes.back().ok()) {
      requests.push_back(
          envelopes.back()->Signed.Request(registry::RegisterGenesisEntitySignatureContext));
    }
  }
  bool verified[signature::kVerifyGroup];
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

// forEachPackage loads every package of `dir` and hands each outcome to `decide` in name
// order, after logging the package's record; `decide` returns false to stop. With
// `stopAtFailure`, no package after a known failure is started. A resource error is not handed
// over: it stops the walk and is returned.
Status forEachPackage(const std::string& dir, const LoadOptions& options, bool stopAtFailure,
                      const std::function<bool(std::string&, Result<entity::Entity>&&)>& decide) {
  Result<std::vector<fs::DirEntry>> listed = fs::ReadDir(dir);
  // The descriptors are read relative to the directory listed. Opening it can fail only where
  // the listing would have, unless the directory goes away in between.
  Result<fs::Dir> opened = listed.ok() ? fs::Dir::Open(dir) : Result<fs::Dir>(listed.error());
  if (!opened.ok()) {
    internal::logger().Error("failed to load the entities directory", "err", opened.error(),
                             "entities_dir", dir);
    return opened.error();
  }
  const fs::Dir& packages = *opened;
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
  const unsigned threads = options.Threads == 0 ? parallel::CPUs() : options.Threads;
  // A name is read by the one worker that loads it, and handed to `decide` only afterwards.
  parallel::InGroups(
      total, signature::kVerifyGroup, threads,
      [&](size_t first, size_t count) {
        return loadGroup(packages, std::span(names).subspan(first, count), options);
      },
      [&](const Result<entity::Entity>& got) {
        return (stopAtFailure && !got.ok()) || stopsAll(got);
      },
      [&](size_t i, Result<entity::Entity> got) {
        logLoading(dir, names[i]);
        if (stopsAll(got)) {
          systemError = errors::Wrap(got.error(), "loading stopped by a system error");
          return false;
        }
        const bool more = decide(names[i], std::move(got));
        if (options.Progress) {
          options.Progress(i + 1, total);
        }
        return more;
      });
  return systemError.has_value() ? Status(*systemError) : errors::Ok();
}

}  // namespace

Status EntitiesDirectory::Load(const LoadOptions& options) {
  EntityMap loaded;
  VORLA_TRY(LoadEach(path_, options, [&](std::string& name, entity::Entity&& ent) {
    loaded.emplace_hint(loaded.end(), std::move(name), std::move(ent));
  }));
  entities_ = std::move(loaded);
  return errors::Ok();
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
  std::optional<Error> failure;
  VORLA_TRY(
      forEachPackage(path, options, true, [&](std::string& name, Result<entity::Entity>&& got) {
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

Result<PackageReport> CheckPackages(const std::string& path, const LoadOptions& options) {
  PackageReport report;
  VORLA_TRY(
      forEachPackage(path, options, false, [&](std::string& name, Result<entity::Entity>&& got) {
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
