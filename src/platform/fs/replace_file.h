// ReplaceFile: writing a file so that readers see the old contents or the new, never a part of
// either, whether the new contents come whole or piece by piece.
#ifndef VORLA_PLATFORM_FS_REPLACE_FILE_H_
#define VORLA_PLATFORM_FS_REPLACE_FILE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/fs/buffered_writer.h"

namespace vorla::fs {

// Replacement is the replacement of the file at a path, in progress. Begin checks the path and
// opens an unnamed file (O_TMPFILE) in the directory of the file it replaces; the new contents
// go through Writer; Commit flushes the file to disk, links it as ".<name>.tmp-XXXXXX" (the
// name shortened to fit NAME_MAX), renames that over the path and flushes the directory. So a
// process killed before Commit leaves nothing named, and one killed inside it a complete file
// for the moment between the link and the rename. Where the file system cannot make an
// unnamed file, the hidden name is created at Begin instead, exclusively so that it is this
// replacement's own, and SIGINT, SIGTERM or SIGHUP ending the process removes it (unless the
// program ignores or handles that signal itself).
//
// An existing file keeps its permission bits; a new one gets 0644 less the file-creation mask.
// A symbolic link at the path stays: the file it finally points to is replaced (or created,
// for a dangling link). A path naming something other than a regular file or a directory (a
// pipe, a terminal, a device) is written in place instead, and a directory is refused by
// Begin ("open <path>: is a directory").
//
// Until Commit succeeds an existing file keeps its old contents. Abort, a failed Commit and the
// destructor of an uncommitted Replacement remove the temporary file; nothing removes another
// replacement's. Errors name the path ("open <path>: no such file or directory",
// "write <path>: file too large"), or the directory when only its flush failed; a directory
// in which no file can be made is named as the reason ("open <path>: permission denied: the
// directory <dir> must be writable, because the file is replaced atomically").
class Replacement {
 public:
  static Result<Replacement> Begin(const std::string& path);

  Replacement(Replacement&&) noexcept;
  Replacement& operator=(Replacement&&) noexcept;
  ~Replacement();

  // Writer takes the new contents. Its first write error is what Commit returns.
  BufferedWriter& Writer();
  Status Commit();
  void Abort();

 private:
  struct State;
  explicit Replacement(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// ReplaceFile makes `data` the contents of the file at `path`, as a Replacement does.
Status ReplaceFile(const std::string& path, std::string_view data);

// ReplaceFile makes what `produce` writes the contents of the file at `path`, as a Replacement
// does. A failure of `produce` is returned as it is, and the file keeps its old contents.
Status ReplaceFile(const std::string& path, const std::function<Status(BufferedWriter&)>& produce);

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_REPLACE_FILE_H_
