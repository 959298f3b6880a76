// Mkdir: creates or checks a private directory, such as a node's data directory.
#ifndef VORLA_COMMON_MKDIR_H_
#define VORLA_COMMON_MKDIR_H_

#include <string>

#include "platform/errors/errors.h"

namespace vorla::common {

// Mkdir makes sure that `path` is a real directory (not a symbolic link to one) with
// permission bits exactly 0700, owned by the process's effective user. A missing directory is
// created with every missing parent, mode 0700 less the file-creation mask, and is not examined
// afterwards. File-system errors are returned as they are ("lstat <path>: <reason>", "mkdir
// <path>: <reason>"); an existing path that breaks the rule fails with
// "common/Mkdir: path '<path>' is not a directory", "... has invalid permissions: -rwxr-xr-x.
// Expected permissions: -rwx------" or "... has invalid owner: <uid>. Expected owner: <euid>".
Status Mkdir(const std::string& path);

}  // namespace vorla::common

#endif  // VORLA_COMMON_MKDIR_H_
