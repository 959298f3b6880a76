// File: an owning handle of an open file, and the whole-buffer writes every writer of files
// shares. Errors name the path: "write /out/genesis.json: no space left on device".
#ifndef VORLA_PLATFORM_FS_FILE_H_
#define VORLA_PLATFORM_FS_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::fs {

// File owns an open file descriptor and closes it when destroyed. It keeps the path it was
// opened by, which its errors name. A default or moved-from File holds no descriptor.
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Open opens `path` with open(2) `flags` (O_CLOEXEC is always added) and, for a created file,
  // `mode`, retrying when interrupted ("open <path>: ..."; a missing file is ErrNotExist).
  static Result<File> Open(std::string path, int flags, mode_t mode = 0);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // ReadAll reads from the current offset to the end, at most `limit` bytes. A file with more
  // fails as soon as that is known, before reading when its size says so, and otherwise when
  // the byte past the limit arrives ("read <path>: larger than the limit of 16 MiB"), so a
  // file that never ends costs no more than the limit ("read <path>: ..." for read errors).
  Result<std::string> ReadAll(size_t limit);
  // WriteAll writes every byte of `data` ("write <path>: ...").
  Status WriteAll(std::string_view data);
  // Sync flushes the file's data to the disk ("sync <path>: ...").
  Status Sync();
  // StartWriteback asks for `len` bytes from `offset` to be sent to the disk now, without
  // waiting for them, so that a later Sync has less left to wait for. It is only a hint: where
  // the file system does not take it, nothing happens, and Sync reports any error.
  void StartWriteback(uint64_t offset, uint64_t len);
  // Close closes the descriptor, which is gone afterwards even on failure ("close <path>: ...").
  Status Close();
  // Release gives the descriptor up without closing it.
  int Release();

 private:
  int fd_ = -1;
  std::string path_;
};

// WriteAll writes every byte of `data` to the descriptor `fd`, retrying interrupted and short
// writes. It returns 0, or the errno value of the write that failed.
int WriteAll(int fd, std::string_view data);

// WriteFile writes `data` to the file at `path`, opened for writing with the open(2) `flags`
// added (O_CREAT, O_TRUNC, O_EXCL, O_APPEND) and `mode` for a created file. With O_EXCL the
// file is new, so one that cannot be written in full is removed; otherwise what was written
// stays. Errors name the path ("open <path>: ...", "write <path>: ...", "close <path>: ...").
Status WriteFile(const std::string& path, std::string_view data, int flags, mode_t mode);

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_FILE_H_
