#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/fs/internal/read.h"
#include "platform/fs/internal/seams.h"

namespace vorla::fs {

File::File(File&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

Result<File> File::Open(std::string path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return PathError("open", path, errno);
  }
  return File(fd, std::move(path));
}

Result<std::string> File::ReadAll(size_t limit) {
  struct stat st;
  return internal::ReadAll(fd_, path_, limit, ::fstat(fd_, &st) == 0 ? &st : nullptr);
}

namespace internal {

Result<std::string> ReadAll(int fd, const std::string& path, size_t limit, const struct stat* st) {
  // The size is only a hint: the file may change, and some files report none.
  size_t want = 512;
  uint64_t size = 0;
  const bool regular = st != nullptr && S_ISREG(st->st_mode);
  if (st != nullptr && st->st_size > 0) {
    size = static_cast<uint64_t>(st->st_size);
    if (regular && size > limit) {
      const off_t at = ::lseek(fd, 0, SEEK_CUR);
      if (at >= 0 && size - static_cast<uint64_t>(at) > limit) {
        return TooLargeError(path, limit);
      }
    }
    want = size < limit ? static_cast<size_t>(size) + 1 : limit + 1;
  }
  // One byte past the limit is room enough to tell that the file is longer.
  const size_t cap = limit + 1;
  std::string data;
  data.resize(std::min(want, cap));
  size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (got == cap) {
        return TooLargeError(path, limit);
      }
      data.resize(data.size() <= cap / 2 ? data.size() * 2 : cap);
    }
    const size_t asked = data.size() - got;
    const ssize_t n = ::read(fd, data.data() + got, asked);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PathError("read", path, errno);
    }
    if (n == 0) {
      break;
    }
    got += static_cast<size_t>(n);
    // A regular file that gave less than was asked, and all that its size said, is at its
    // end: asking again only to hear so is a system call per file, a sizeable share of
    // reading thousands of small ones.
    if (regular && got == size && static_cast<size_t>(n) < asked) {
      break;
    }
  }
  data.resize(got);
  return data;
}

}  // namespace internal

Status File::WriteAll(std::string_view data) {
  if (const int err = fs::WriteAll(fd_, data); err != 0) {
    return PathError("write", path_, err);
  }
  return errors::Ok();
}

Status File::Sync() {
  if (::fsync(fd_) != 0) {
    return PathError("sync", path_, errno);
  }
  internal::observeStep("sync", path_);
  return errors::Ok();
}

void File::StartWriteback(uint64_t offset, uint64_t len) {
  (void)::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(len),
                          SYNC_FILE_RANGE_WRITE);
}

Status File::Close() {
  // The descriptor is released whatever close says: retrying could close a reused number.
  if (::close(std::exchange(fd_, -1)) != 0) {
    return PathError("close", path_, errno);
  }
  return errors::Ok();
}

int File::Release() { return std::exchange(fd_, -1); }

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Status WriteFile(const std::string& path, std::string_view data, int flags, mode_t mode) {
  VORLA_ASSIGN_OR_RETURN(File f, File::Open(path, O_WRONLY | flags, mode));
  Status st = f.WriteAll(data);
  if (st.ok()) {
    st = f.Close();
  }
  if (!st.ok() && (flags & O_EXCL) != 0) {
    ::unlink(path.c_str());
  }
  return st;
}

}  // namespace vorla::fs
