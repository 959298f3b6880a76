// The read beneath File::ReadAll, for callers in platform/fs that have just taken the file's
// status and so spare it a second look. Internal to platform/fs.
#ifndef VORLA_PLATFORM_FS_INTERNAL_READ_H_
#define VORLA_PLATFORM_FS_INTERNAL_READ_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "platform/errors/errors.h"

namespace vorla::fs::internal {

// ReadAll is File::ReadAll of the descriptor `fd`, opened by `path`, whose status is `st`
// (null when it could not be taken).
Result<std::string> ReadAll(int fd, const std::string& path, size_t limit, const struct stat* st);

}  // namespace vorla::fs::internal

#endif  // VORLA_PLATFORM_FS_INTERNAL_READ_H_
