#include "common/mkdir.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/fs/fs.h"

namespace vorla::common {
namespace {

constexpr mode_t kDirPerm = 0700;

// modeString writes the nine permission bits in the ten-character form of a directory listing,
// with a leading "-": 0755 is -rwxr-xr-x.
std::string modeString(mode_t perm) {
  std::string s = "-rwxrwxrwx";
  for (int i = 0; i < 9; i++) {
    if ((perm & (mode_t{1} << (8 - i))) == 0) {
      s[static_cast<size_t>(i) + 1] = '-';
    }
  }
  return s;
}

// mkdirAll creates `path` and its missing parents. An existing directory, or a symbolic link
// to one, is fine on the way; anything else that exists is not.
Status mkdirAll(const std::string& path, mode_t perm) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return errors::Ok();
    }
    return fs::PathError("mkdir", path, ENOTDIR);
  }
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') {
    end--;
  }
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') {
    start--;
  }
  if (start > 1) {
    // The parent without its trailing separators; a parent of "/" stays "/".
    size_t parentEnd = start - 1;
    while (parentEnd > 1 && path[parentEnd - 1] == '/') {
      parentEnd--;
    }
    VORLA_TRY(mkdirAll(path.substr(0, parentEnd), perm));
  }
  if (::mkdir(path.c_str(), perm) != 0) {
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return errors::Ok();
    }
    return fs::PathError("mkdir", path, err);
  }
  return errors::Ok();
}

}  // namespace

Status Mkdir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      return mkdirAll(path, kDirPerm);
    }
    return fs::PathError("lstat", path, err);
  }
  if (!S_ISDIR(st.st_mode)) {
    return errors::New(fmt::format("common/Mkdir: path '{}' is not a directory", path));
  }
  const mode_t perm = st.st_mode & 0777;
  if (perm != kDirPerm) {
    return errors::New(
        fmt::format("common/Mkdir: path '{}' has invalid permissions: {}. Expected permissions: {}",
                    path, modeString(perm), modeString(kDirPerm)));
  }
  const uid_t euid = ::geteuid();
  if (st.st_uid != euid) {
    return errors::New(
        fmt::format("common/Mkdir: path '{}' has invalid owner: {}. Expected owner: {}", path,
                    st.st_uid, euid));
  }
  return errors::Ok();
}

}  // namespace vorla::common
