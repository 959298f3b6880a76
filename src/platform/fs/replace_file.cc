#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/internal/seams.h"

namespace vorla::fs {
namespace internal {
namespace {

std::atomic<bool> forceNamed{false};
std::atomic<StepObserver> observer{nullptr};

}  // namespace

void ForceNamedTemporary(bool on) { forceNamed.store(on); }

void SetStepObserver(StepObserver observe) { observer.store(observe); }

void observeStep(std::string_view op, std::string_view path) {
  if (StepObserver o = observer.load(std::memory_order_relaxed); o != nullptr) {
    std::string step(op);
    o(step.append(" ").append(path));
  }
}

}  // namespace internal

namespace {

// kMaxLinks bounds a chain of symbolic links, as the kernel does for a path lookup.
constexpr int kMaxLinks = 40;
// kMaxTries bounds the names tried for the temporary file before giving up.
constexpr int kMaxTries = 100;
// kSuffix is the form of the end of a temporary file's name, XXXXXX being random.
constexpr std::string_view kSuffix = ".tmp-XXXXXX";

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

// tempPrefix is the temporary name for `target` in `dir` without its random part: the hidden
// ".<name>.tmp-", the name shortened so that the whole stays within NAME_MAX bytes.
std::string tempPrefix(const std::string& dir, const std::string& target) {
  std::string base = baseName(target);
  const size_t room = NAME_MAX - 1 - kSuffix.size();
  if (base.size() > room) {
    base.resize(room);
  }
  return dir + "/." + base + std::string(kSuffix.substr(0, kSuffix.size() - 6));
}

// The named temporary files in progress, which a catchable signal that ends the process
// removes. The handler may only read what is published before `ready` is set.
constexpr int kSlots = 8;
struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> ready{false};
  char path[PATH_MAX];
};
Slot slots[kSlots];
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removeOnSignal(int sig) {
  for (Slot& s : slots) {
    if (s.ready.load()) {
      ::unlink(s.path);
    }
  }
  // Then the signal's own effect: the process ends as if it had not been caught.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// installHandlers takes over the three signals once, except where the program already
// ignores a signal (a run under nohup) or handles it itself.
void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : kSignals) {
      struct sigaction old;
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction sa {};
      sa.sa_handler = removeOnSignal;
      sigemptyset(&sa.sa_mask);
      for (int other : kSignals) {
        sigaddset(&sa.sa_mask, other);
      }
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

// publish makes `path` one that the signals remove, and returns its slot; -1 when every slot
// is taken or the path is too long, and the file is then left to its Abort alone.
int publish(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  installHandlers();
  for (int i = 0; i < kSlots; i++) {
    bool free = false;
    if (slots[i].claimed.compare_exchange_strong(free, true)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].ready.store(true);
      return i;
    }
  }
  return -1;
}

void withdraw(int& slot) {
  if (slot >= 0) {
    slots[slot].ready.store(false);
    slots[slot].claimed.store(false);
    slot = -1;
  }
}

// permissionError is the error of a temporary file that cannot be made in `dir`. Where the
// directory is the reason, it says so: the file itself may well be writable.
Error permissionError(const std::string& path, const std::string& dir, int err) {
  if (err == EACCES && ::access(dir.c_str(), W_OK | X_OK) != 0) {
    return errors::New("open " + path + ": permission denied: the directory " + dir +
                       " must be writable, because the file is replaced atomically");
  }
  return PathError("open", path, err);
}

// createUnnamed opens an unnamed file in `dir`, which is linked under a name only once it is
// complete. It is empty where the file system cannot make one, or where /proc, through which
// it is linked, is missing.
Result<std::optional<File>> createUnnamed(const std::string& dir, const std::string& path) {
  if (internal::forceNamed.load()) {
    return std::optional<File>();
  }
  int fd;
  do {
    fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Unsupported: an old kernel takes the flag for O_DIRECTORY; a file system says so.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return std::optional<File>();
    }
    return permissionError(path, dir, errno);
  }
  File f(fd, path);
  if (::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0) {
    return std::optional<File>();
  }
  return std::optional<File>(std::move(f));
}

// createNamed creates the hidden temporary file for `target` in `dir`, exclusively so that it
// is this replacement's own. A new file is created with 0644 for the kernel to apply the
// file-creation mask; reading the mask would mean setting it, which races with other threads
// creating files.
Result<File> createNamed(const std::string& dir, const std::string& target, const std::string& path,
                         std::string& tmp) {
  const std::string prefix = tempPrefix(dir, target);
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
  return permissionError(path, dir, err);
}

// linkUnnamed gives the complete unnamed file `f` a temporary name in `dir`, for the rename.
Status linkUnnamed(const File& f, const std::string& dir, const std::string& target,
                   const std::string& path, std::string& tmp) {
  const std::string self = "/proc/self/fd/" + std::to_string(f.fd());
  const std::string prefix = tempPrefix(dir, target);
  for (int i = 0; i < kMaxTries; i++) {
    tmp = prefix + randomSuffix();
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return errors::Ok();
    }
    if (errno != EEXIST) {
      break;
    }
  }
  const int err = errno;
  tmp.clear();
  return PathError("link", path, err);
}

Status syncDir(const std::string& dir) {
  VORLA_ASSIGN_OR_RETURN(File f, File::Open(dir, O_RDONLY | O_DIRECTORY));
  // Some file systems cannot flush a directory; the rename is then as durable as they allow.
  if (::fsync(f.fd()) != 0 && errno != EINVAL) {
    return PathError("sync", dir, errno);
  }
  internal::observeStep("sync", dir);
  return errors::Ok();
}

// kWritebackBytes is how much of a replacement is written before its writeback is started: the
// disk takes the file while the rest is produced, and Commit's sync waits for less.
constexpr size_t kWritebackBytes = size_t{1} << 20;

}  // namespace

struct Replacement::State {
  std::string path;
  std::string target;  // the file renamed over; empty when written in place
  std::string tmp;     // the temporary file's name; empty while unnamed, or once renamed
  int slot = -1;       // where the signals find `tmp`
  bool unnamed = false;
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
  const std::string dir = dirName(s->target);
  VORLA_ASSIGN_OR_RETURN(std::optional<File> unnamed, createUnnamed(dir, path));
  if (unnamed.has_value()) {
    s->file = std::move(*unnamed);
    s->unnamed = true;
  } else {
    VORLA_ASSIGN_OR_RETURN(s->file, createNamed(dir, s->target, path, s->tmp));
    s->slot = publish(s->tmp);
  }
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
  const std::string dir = dirName(s.target);
  // The contents are durable before any name points at them.
  if (st.ok()) {
    st = s.file.Sync();
  }
  if (st.ok() && s.unnamed) {
    st = linkUnnamed(s.file, dir, s.target, s.path, s.tmp);
    if (st.ok()) {
      s.slot = publish(s.tmp);
    }
  }
  if (st.ok()) {
    st = s.file.Close();
  }
  if (st.ok()) {
    if (::rename(s.tmp.c_str(), s.target.c_str()) != 0) {
      st = PathError("rename", s.path, errno);
    } else {
      internal::observeStep("rename", s.path);
      withdraw(s.slot);
      s.tmp.clear();
    }
  }
  if (!st.ok()) {
    Abort();
    return st;
  }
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
  withdraw(s_->slot);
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
