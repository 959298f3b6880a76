// File status and directory trees: stat(2) and lstat(2) as results, the making of a directory
// with its missing parents and the removal of a whole tree. Errors read like "stat /path:
// permission denied".
#ifndef VORLA_PLATFORM_FS_STAT_H_
#define VORLA_PLATFORM_FS_STAT_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/errors/errors.h"

namespace vorla::fs {

// Stat is the status of the file at `path`, symbolic links followed ("stat <path>: ...", with
// ErrNotExist as the cause for a file that does not exist).
Result<struct stat> Stat(const std::string& path);

// Lstat is the status of `path` itself: a symbolic link is not followed ("lstat <path>: ...").
Result<struct stat> Lstat(const std::string& path);

// MkdirAll creates the directory `path`, and each missing directory above it, with the
// permission bits `perm` less the creation mask. Existing directories on the way, symbolic
// links to directories included, are used as they are; anything else that exists there fails
// ("mkdir <path>: not a directory"). A directory made by someone else meanwhile is no error.
Status MkdirAll(const std::string& path, mode_t perm);

// RemoveAll removes `path` and, when it is a directory, everything below it; a symbolic link is
// removed, not followed. A path that does not exist is no error ("remove <path>: ...").
Status RemoveAll(const std::string& path);

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_STAT_H_
