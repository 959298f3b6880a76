// File-system helpers: path errors, whole-file reads, sorted directory listings and textual
// path cleaning. Errors read like "open /path: no such file or directory". Open files and
// writes are in file.h and buffered_writer.h, atomic replacement in replace_file.h.
#ifndef VORLA_PLATFORM_FS_FS_H_
#define VORLA_PLATFORM_FS_FS_H_

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::fs {

// ErrNotExist is the cause of every path error for a file that does not exist (ENOENT), so
// that `errors::Is(err, ErrNotExist)` tells that case apart.
inline constexpr errors::Def ErrNotExist{"no such file or directory"};

// PathError is the error "<op> <path>: <reason>" for the errno value `err`, the reason in
// lower case ("no such file or directory"). A path that would not show as it is on a terminal
// is written as encoding::QuoteUnprintable writes it.
Error PathError(std::string_view op, std::string_view path, int err);

// Clean is the shortest path naming the same file as `p` by textual rules alone: doubled
// separators collapse, "." elements go, each ".." removes the element before it, ".." right
// after the root goes, and no separator trails. The empty path is ".".
std::string Clean(std::string_view p);

// Join joins the non-empty elements of `elems` with "/" and cleans the result; with no
// non-empty element it is "".
std::string Join(std::initializer_list<std::string_view> elems);

// DirEntry is one entry of a directory listing. `isDir` is taken without following a symbolic
// link: a link to a directory is not a directory.
struct DirEntry {
  std::string name;
  bool isDir = false;
};

// ReadDir lists the entries of the directory `path` other than "." and "..", sorted by the
// bytes of their names. A directory that does not exist, is not a directory or cannot be read
// fails ("open <path>: ...", "readdir <path>: ...", "lstat <path>/<name>: ...").
Result<std::vector<DirEntry>> ReadDir(const std::string& path);

// ReadFile returns the whole content of the file at `path` ("open <path>: ...",
// "read <path>: ...").
Result<std::string> ReadFile(const std::string& path);

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_FS_H_
