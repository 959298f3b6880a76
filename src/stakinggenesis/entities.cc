#include "stakinggenesis/entities.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "stakinggenesis/logger.h"

namespace vorla::stakinggenesis {
namespace {

Error noSuchPackage(std::string_view name) {
  std::string msg = "Entity for \"";
  msg.append(name).append("\" does not exist");
  return errors::New(std::move(msg));
}

}  // namespace

Status EntitiesDirectory::Load() {
  VORLA_ASSIGN_OR_RETURN(const std::vector<fs::DirEntry> listing, fs::ReadDir(path_));
  EntityMap loaded;
  for (const fs::DirEntry& e : listing) {
    if (!e.isDir) {
      continue;
    }
    VORLA_ASSIGN_OR_RETURN(entity::Entity ent, loadEntityDir(e.name));
    loaded.emplace_hint(loaded.end(), e.name, std::move(ent));
  }
  entities_ = std::move(loaded);
  return errors::Ok();
}

Result<entity::Entity> EntitiesDirectory::loadEntityDir(std::string_view name) const {
  const std::string path = fs::Join({path_, name, internal::kDescriptorPath});
  internal::logger().Debug("loading entity directory", "dir", path);
  VORLA_ASSIGN_OR_RETURN(const bool present, internal::isFile(path));
  if (!present) {
    return noSuchPackage(name);
  }
  VORLA_ASSIGN_OR_RETURN(const std::string raw, fs::ReadFile(path));
  entity::SignedEntity signedEntity;
  VORLA_TRY(json::Unmarshal(raw, signedEntity));
  entity::Entity ent;
  VORLA_TRY(signedEntity.Open(registry::RegisterGenesisEntitySignatureContext, ent));
  VORLA_TRY(signedEntity.Signed.Signature.SanityCheck(ent.ID));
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
  std::string msg = "Entity ";
  msg.append(name).append(" does not exist");
  return errors::New(std::move(msg));
}

Result<EntitiesDirectory> LoadEntitiesDirectory(std::string path) {
  EntitiesDirectory dir(std::move(path));
  VORLA_TRY(dir.Load());
  return dir;
}

namespace internal {

Result<bool> isFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // A component that is a plain file means the descriptor is absent just as surely.
    if (errno == ENOENT || errno == ENOTDIR) {
      return false;
    }
    return fs::PathError("stat", path, errno);
  }
  return !S_ISDIR(st.st_mode);
}

}  // namespace internal
}  // namespace vorla::stakinggenesis
