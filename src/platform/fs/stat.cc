/*
 * Turns status, directory-making and tree-removal calls into results whose errors carry the
 * operation, the path and the error number; MkdirAll handles the parent first, so directories
 * appear from the top down.
 */
#include "platform/fs/stat.h"

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/fs/fs.h"

namespace vorla::fs {

Result<struct stat> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return PathError("stat", path, errno);
  }
  return st;
}

Result<struct stat> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return PathError("lstat", path, errno);
  }
  return st;
}

Status MkdirAll(const std::string& path, mode_t perm) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return errors::Ok();
    }
    return PathError("mkdir", path, ENOTDIR);
  }
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') {
    end--;
  }
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') {
    start--;
  }
  // For "/a/b//" end is 4 and start is 3, so the parent is "/a"; "/a" (start 1) and "a" (start 0)
  // have no parent to make.
  if (start > 1) {
    // The parent without its trailing separators; a parent of "/" stays "/".
    size_t parentEnd = start - 1;
    while (parentEnd > 1 && path[parentEnd - 1] == '/') {
      parentEnd--;
    }
    VORLA_TRY(MkdirAll(path.substr(0, parentEnd), perm));
  }
  if (::mkdir(path.c_str(), perm) != 0) {
    // Saved because the lstat below may overwrite errno, and the error must report why mkdir
    // failed.
    const int err = errno;
    // Someone else may have made it meanwhile.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return errors::Ok();
    }
    return PathError("mkdir", path, err);
  }
  return errors::Ok();
}

Status RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) {
    return PathError("remove", path, ec.value());
  }
  return errors::Ok();
}

}  // namespace vorla::fs
