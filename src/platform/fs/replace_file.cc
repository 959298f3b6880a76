#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"

namespace vorla::fs {
namespace {

// kMaxLinks bounds a chain of symbolic links, as the kernel does for a path lookup.
constexpr int kMaxLinks = 40;
// kMaxTries bounds the names tried for the temporary file before giving up.
constexpr int kMaxTries = 100;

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
      return PathError("open", path, errno);
    }
    if (!S_ISLNK(st.st_mode)) {
      return target;
    }
    if (hops == kMaxLinks) {
      return PathError("open", path, ELOOP);
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
    if (n < 0) {
      return PathError("open", path, errno);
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

// randomSuffix is six characters that make a temporary name hard to guess.
std::string randomSuffix() {
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      errors::Abort("fs: getrandom failed");
    }
    got += static_cast<size_t>(n);
  }
  std::string s;
  for (unsigned char b : bytes) {
    s += kChars[b % kChars.size()];
  }
  return s;
}

// createTemp creates the hidden temporary file for `target` in `dir`. A new file is created
// with 0644 for the kernel to apply the file-creation mask; reading the mask would mean
// setting it, which races with other threads creating files.
Result<File> createTemp(const std::string& dir, const std::string& target, const std::string& path,
                        std::string& tmp) {
  const std::string prefix = dir + "/." + baseName(target) + ".tmp-";
  for (int i = 0; i < kMaxTries; i++) {
    tmp = prefix + randomSuffix();
    int fd;
    do {
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      return File(fd, path);
    }
    if (errno != EEXIST) {
      break;
    }
  }
  const int err = errno;
  tmp.clear();
  return PathError("open", path, err);
}

Status syncDir(const std::string& dir) {
  VORLA_ASSIGN_OR_RETURN(File f, File::Open(dir, O_RDONLY | O_DIRECTORY));
  // Some file systems cannot flush a directory; the rename is then as durable as they allow.
  if (::fsync(f.fd()) != 0 && errno != EINVAL) {
    return PathError("sync", dir, errno);
  }
  return errors::Ok();
}

// kWritebackBytes is how much of a replacement is written before its writeback is started: the
// disk takes the file while the rest is produced, and Commit's sync waits for less.
constexpr size_t kWritebackBytes = size_t{1} << 20;

}  // namespace

struct Replacement::State {
  std::string path;
  std::string target;  // the file renamed over; empty when written in place
  std::string tmp;     // the temporary file; empty once renamed or removed
  File file;
  std::optional<BufferedWriter> writer;
};

Replacement::Replacement(std::unique_ptr<State> s) : s_(std::move(s)) {
  s_->writer.emplace(s_->file, BufferedWriter::kDefaultCapacity, kWritebackBytes);
}

Replacement::Replacement(Replacement&&) noexcept = default;

Replacement& Replacement::operator=(Replacement&& o) noexcept {
  if (this != &o) {
    Abort();
    s_ = std::move(o.s_);
  }
  return *this;
}

Replacement::~Replacement() { Abort(); }

Result<Replacement> Replacement::Begin(const std::string& path) {
  auto s = std::make_unique<State>();
  s->path = path;
  struct stat existing;
  std::optional<mode_t> keepMode;
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      return PathError("open", path, EISDIR);
    }
    if (!S_ISREG(existing.st_mode)) {
      // A pipe or a terminal cannot be renamed over: its reader is on the other end.
      VORLA_ASSIGN_OR_RETURN(s->file, File::Open(path, O_WRONLY | O_TRUNC));
      return Replacement(std::move(s));
    }
    keepMode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return PathError("open", path, errno);
  }
  VORLA_ASSIGN_OR_RETURN(s->target, finalTarget(path));
  VORLA_ASSIGN_OR_RETURN(s->file, createTemp(dirName(s->target), s->target, path, s->tmp));
  Replacement r(std::move(s));
  if (keepMode.has_value() && ::fchmod(r.s_->file.fd(), *keepMode) != 0) {
    return PathError("chmod", path, errno);
  }
  return r;
}

BufferedWriter& Replacement::Writer() { return *s_->writer; }

Status Replacement::Commit() {
  if (s_ == nullptr) {
    errors::Abort("fs: Commit of a finished replacement");
  }
  State& s = *s_;
  Status st = s.writer->Flush();
  if (s.target.empty()) {
    Status closed = s.file.Close();
    s_.reset();
    return st.ok() ? closed : st;
  }
  if (st.ok()) {
    st = s.file.Sync();
  }
  if (st.ok()) {
    st = s.file.Close();
  }
  if (st.ok() && ::rename(s.tmp.c_str(), s.target.c_str()) != 0) {
    st = PathError("rename", s.path, errno);
  }
  if (!st.ok()) {
    Abort();
    return st;
  }
  const std::string dir = dirName(s.target);
  s_.reset();
  return syncDir(dir);
}

void Replacement::Abort() {
  if (s_ == nullptr) {
    return;
  }
  // Closed first, so that nothing can reach the file once its name is gone.
  s_->writer.reset();
  s_->file = File();
  if (!s_->tmp.empty()) {
    ::unlink(s_->tmp.c_str());
  }
  s_.reset();
}

Status ReplaceFile(const std::string& path, std::string_view data) {
  VORLA_ASSIGN_OR_RETURN(Replacement r, Replacement::Begin(path));
  VORLA_TRY(r.Writer().Write(data));
  return r.Commit();
}

Status ReplaceFile(const std::string& path, const std::function<Status(BufferedWriter&)>& produce) {
  VORLA_ASSIGN_OR_RETURN(Replacement r, Replacement::Begin(path));
  VORLA_TRY(produce(r.Writer()));
  return r.Commit();
}

}  // namespace vorla::fs
