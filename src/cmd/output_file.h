// Writing the command's output file so that readers see the old contents or the new, never a
// part of either.
#ifndef VORLA_CMD_OUTPUT_FILE_H_
#define VORLA_CMD_OUTPUT_FILE_H_

#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::cmd {

// ReplaceFile makes `data` the contents of the file at `path`. The bytes go to a new file of
// an unpredictable name in the same directory, are flushed to disk and then renamed over the
// path, and the directory is flushed too. An existing file keeps its permission bits; a new
// one gets 0644 less the file-creation mask. A symbolic link at `path` stays: the file it
// finally points to is replaced (or created, for a dangling link). A path naming something
// other than a regular file or a directory (a pipe, a terminal) is written in place instead.
//
// On failure the temporary file is removed and an existing file keeps its old contents; the
// error names `path` ("open <path>: no such file or directory", "write <path>: ...",
// "open <path>: is a directory"), or the directory when only its flush failed.
Status ReplaceFile(const std::string& path, std::string_view data);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_OUTPUT_FILE_H_
