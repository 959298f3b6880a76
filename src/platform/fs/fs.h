// File-system helpers: path errors, whole-file reads, sorted directory listings and textual
// path cleaning. Errors read like "open /path: no such file or directory". Open files and
// writes are in file.h and buffered_writer.h, atomic replacement in replace_file.h.
#ifndef VORLA_PLATFORM_FS_FS_H_
#define VORLA_PLATFORM_FS_FS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/fs/file.h"

namespace vorla::fs {

// ErrNotExist is the cause of every path error for a file that does not exist (ENOENT), so
// that `errors::Is(err, ErrNotExist)` tells that case apart.
inline constexpr errors::Def ErrNotExist{"no such file or directory"};
// ErrNotDir is the cause of every path error for a path through something that is not a
// directory (ENOTDIR).
inline constexpr errors::Def ErrNotDir{"not a directory"};

// PathError is the error "<op> <path>: <reason>" for the errno value `err`, the reason in
// lower case ("no such file or directory"). A path that would not show as it is on a terminal
// is written as encoding::QuoteUnprintable writes it.
Error PathError(std::string_view op, std::string_view path, int err);

// IsResourceError is true for an error caused by the system running short (of file
// descriptors, of memory) or failing (an I/O error) rather than by the file it names: EMFILE,
// ENFILE, ENOMEM and EIO. Such an error says nothing about the file, so it is the run's error,
// not the input's.
bool IsResourceError(const Error& err);

// TooLargeError is the error of a read of `path` stopped at `limit` bytes: "read <path>: larger
// than the limit of 16 MiB" (the limit in MiB where it is a whole number of them, else in
// bytes).
Error TooLargeError(std::string_view path, size_t limit);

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

// ReadFile returns the whole content of the file at `path`, at most `limit` bytes, as
// File::ReadAll reads it ("open <path>: ...", "read <path>: ..."). The file may be of any
// kind that can be read, a pipe included.
Result<std::string> ReadFile(const std::string& path, size_t limit);

// FileID is the identity of a file: its device and inode. Two paths name the same file exactly
// when their FileIDs, after following symbolic links, are equal.
struct FileID {
  uint64_t dev = 0;
  uint64_t ino = 0;
  friend bool operator==(const FileID&, const FileID&) = default;
};

// IDOf is the identity of the file at `path`, symbolic links followed; empty when there is no
// such file ("stat <path>: ..." for other errors).
Result<std::optional<FileID>> IDOf(const std::string& path);

// RealPath is the absolute path of `path` with every symbolic link, "." and ".." resolved; the
// file must exist ("realpath <path>: ...").
Result<std::string> RealPath(const std::string& path);

// ReadRegularFile is ReadFile for a file that must be a regular file once symbolic links are
// followed. Anything else (a named pipe, a device, a socket, a directory) is refused without
// a byte read and without waiting for a writer: "open <path>: not a regular file (named
// pipe)", "open <path>: is a directory". With `id`, the file's identity is stored there once
// it is open, whatever the read gives.
Result<std::string> ReadRegularFile(const std::string& path, size_t limit, FileID* id = nullptr);

// Dir is an open directory whose files are read by paths relative to it: the kernel looks up
// only the relative part, not every directory above it again for each file, which is most of
// opening many small files deep in a tree from many threads. Errors name the full path, the
// directory's path joined with the relative one as Join joins them.
class Dir {
 public:
  // Open opens the directory `path` ("open <path>: ...", "open <path>: not a directory").
  static Result<Dir> Open(std::string path);

  const std::string& path() const { return f_.path(); }

  // ReadRegularFile is fs::ReadRegularFile of the file at `rel` under the directory.
  Result<std::string> ReadRegularFile(std::string_view rel, size_t limit,
                                      FileID* id = nullptr) const;

 private:
  explicit Dir(File f) : f_(std::move(f)) {}
  File f_;
};

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_FS_H_
