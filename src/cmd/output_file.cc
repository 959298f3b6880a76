#include "cmd/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/fs.h"

namespace vorla::cmd {
namespace {

// kMaxLinks bounds a chain of symbolic links, as the kernel does for a path lookup.
constexpr int kMaxLinks = 40;

std::string dirName(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string baseName(const std::string& p) {
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// finalTarget follows the symbolic links of the last component of `path`, so that the file
// replaced is the one the link names and the link itself stays.
Result<std::string> finalTarget(const std::string& path) {
  std::string target = path;
  for (int hops = 0;; hops++) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        return target;
      }
      return fs::PathError("open", path, errno);
    }
    if (!S_ISLNK(st.st_mode)) {
      return target;
    }
    if (hops == kMaxLinks) {
      return fs::PathError("open", path, ELOOP);
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
    if (n < 0) {
      return fs::PathError("open", path, errno);
    }
    if (static_cast<size_t>(n) == buf.size()) {
      // The link grew between the two calls; look again.
      hops--;
      continue;
    }
    std::string link(buf.data(), static_cast<size_t>(n));
    target = link.starts_with('/') ? link : dirName(target) + "/" + link;
  }
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fs::PathError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return errors::Ok();
}

// writeInPlace writes to something that cannot be replaced by a rename, such as a pipe.
Status writeInPlace(const std::string& path, std::string_view data) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return fs::PathError("open", path, errno);
  }
  Status st = writeAll(fd, data, path);
  if (::close(fd) != 0 && st.ok()) {
    return fs::PathError("close", path, errno);
  }
  return st;
}

mode_t creationMask() {
  // The process is single-threaded here, so reading the mask by setting it back is safe.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

Status syncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return fs::PathError("open", dir, errno);
  }
  // Some file systems cannot flush a directory; the rename is then as durable as they allow.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    return fs::PathError("sync", dir, err);
  }
  ::close(fd);
  return errors::Ok();
}

}  // namespace

Status ReplaceFile(const std::string& path, std::string_view data) {
  struct stat existing;
  mode_t mode = 0644 & ~creationMask();
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      return fs::PathError("open", path, EISDIR);
    }
    if (!S_ISREG(existing.st_mode)) {
      return writeInPlace(path, data);
    }
    mode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return fs::PathError("open", path, errno);
  }
  VORLA_ASSIGN_OR_RETURN(const std::string target, finalTarget(path));
  const std::string dir = dirName(target);

  std::string tmp = dir + "/." + baseName(target) + ".tmp-XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    return fs::PathError("open", path, errno);
  }
  auto fail = [&](Error err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (::fchmod(fd, mode) != 0) {
    return fail(fs::PathError("chmod", path, errno));
  }
  if (Status st = writeAll(fd, data, path); !st.ok()) {
    return fail(st.error());
  }
  if (::fsync(fd) != 0) {
    return fail(fs::PathError("sync", path, errno));
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fs::PathError("close", path, err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fs::PathError("rename", path, err);
  }
  return syncDir(dir);
}

}  // namespace vorla::cmd
