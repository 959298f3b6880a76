#include "platform/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/encoding/quote.h"
#include "platform/fs/file.h"
#include "platform/fs/internal/read.h"
#include "platform/fs/stat.h"

namespace vorla::fs {

namespace {

// The causes of the resource errors, so that IsResourceError knows them by identity.
constexpr errors::Def errTooManyFiles{"too many open files"};
constexpr errors::Def errTooManyFilesInSystem{"too many open files in system"};
constexpr errors::Def errNoMemory{"cannot allocate memory"};
constexpr errors::Def errIO{"input/output error"};

const errors::Def* fixedCause(int err) {
  switch (err) {
    case ENOENT:
      return &ErrNotExist;
    case ENOTDIR:
      return &ErrNotDir;
    case EMFILE:
      return &errTooManyFiles;
    case ENFILE:
      return &errTooManyFilesInSystem;
    case ENOMEM:
      return &errNoMemory;
    case EIO:
      return &errIO;
    default:
      return nullptr;
  }
}

}  // namespace

Error PathError(std::string_view op, std::string_view rawPath, int err) {
  const std::string path = encoding::QuoteUnprintable(rawPath);
  if (const errors::Def* cause = fixedCause(err); cause != nullptr) {
    std::string prefix;
    prefix.reserve(op.size() + path.size() + 1);
    prefix.append(op).append(" ").append(path);
    return errors::Wrap(*cause, prefix);
  }
  std::string reason = std::generic_category().message(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string msg;
  msg.reserve(op.size() + path.size() + reason.size() + 3);
  msg.append(op).append(" ").append(path).append(": ").append(reason);
  return errors::New(std::move(msg));
}

bool IsResourceError(const Error& err) {
  for (const errors::Def* d : {&errTooManyFiles, &errTooManyFilesInSystem, &errNoMemory, &errIO}) {
    if (errors::Is(err, *d)) {
      return true;
    }
  }
  return false;
}

Error TooLargeError(std::string_view path, size_t limit) {
  constexpr size_t kMiB = size_t{1} << 20;
  std::string msg = "read ";
  msg.append(encoding::QuoteUnprintable(path)).append(": larger than the limit of ");
  if (limit >= kMiB && limit % kMiB == 0) {
    msg.append(std::to_string(limit / kMiB)).append(" MiB");
  } else {
    msg.append(std::to_string(limit)).append(" bytes");
  }
  return errors::New(std::move(msg));
}

std::string Clean(std::string_view p) {
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string_view> elems;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) {
      j = p.size();
    }
    const std::string_view e = p.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") {
      continue;
    }
    if (e == "..") {
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(e);
      }
      continue;
    }
    elems.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < elems.size(); k++) {
    if (k > 0) {
      out += '/';
    }
    out += elems[k];
  }
  return out.empty() ? "." : out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) {
      continue;
    }
    if (!joined.empty()) {
      joined += '/';
    }
    joined += e;
  }
  return joined.empty() ? joined : Clean(joined);
}

namespace {

// prefixWord is the bytes of `s` from `at` as a big-endian number, short names padded with
// zeros: no name holds a zero byte, so the numbers order as the bytes do.
uint64_t prefixWord(std::string_view s, size_t at) {
  uint64_t w = 0;
  for (size_t k = at; k < at + 8; k++) {
    w = w << 8 | (k < s.size() ? static_cast<unsigned char>(s[k]) : 0u);
  }
  return w;
}

// sortedByName orders `entries` by the bytes of their names. The names of a directory often
// share a long beginning (entity-00001, entity-00002, ...): they are ordered by their first
// sixteen bytes as two numbers, and compared whole only where those are equal.
std::vector<DirEntry> sortedByName(std::vector<DirEntry> entries) {
  struct Keyed {
    uint64_t hi, lo;
    DirEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (DirEntry& e : entries) {
    keyed.push_back(Keyed{prefixWord(e.name, 0), prefixWord(e.name, 8), &e});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.hi != b.hi) {
      return a.hi < b.hi;
    }
    if (a.lo != b.lo) {
      return a.lo < b.lo;
    }
    return a.entry->name < b.entry->name;
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries.size());
  for (const Keyed& k : keyed) {
    sorted.push_back(std::move(*k.entry));
  }
  return sorted;
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return PathError("open", path, errno);
  }
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (errno != 0) {
        const int err = errno;
        ::closedir(dir);
        return PathError("readdir", path, err);
      }
      break;
    }
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") {
      continue;
    }
    DirEntry e{std::string(name), d->d_type == DT_DIR};
    // Some file systems leave the type to a status call; it must not follow a link either.
    if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::closedir(dir);
        return PathError("lstat", path + "/" + e.name, err);
      }
      e.isDir = S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  return sortedByName(std::move(entries));
}

Result<std::string> ReadFile(const std::string& path, size_t limit) {
  VORLA_ASSIGN_OR_RETURN(File f, File::Open(path, O_RDONLY));
  return f.ReadAll(limit);
}

namespace {

// kindOf names the kind of a file that is not a regular file, for the refusal.
std::string_view kindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFIFO:
      return "named pipe";
    case S_IFCHR:
      return "character device";
    case S_IFBLK:
      return "block device";
    case S_IFSOCK:
      return "socket";
    default:
      return "special file";
  }
}

Error notRegular(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) {
    return PathError("open", path, EISDIR);
  }
  std::string msg = "open ";
  msg.append(encoding::QuoteUnprintable(path))
      .append(": not a regular file (")
      .append(kindOf(mode))
      .append(")");
  return errors::New(std::move(msg));
}

}  // namespace

Result<std::optional<FileID>> IDOf(const std::string& path) {
  Result<struct stat> st = Stat(path);
  if (!st.ok()) {
    if (errors::Is(st.error(), ErrNotExist)) {
      return std::optional<FileID>();
    }
    return st.error();
  }
  return std::optional<FileID>(FileID{st->st_dev, st->st_ino});
}

Result<std::string> RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return PathError("realpath", path, errno);
  }
  std::string out(real);
  std::free(real);
  return out;
}

namespace {

// readRegular is ReadRegularFile of `rel` under the directory `at` (or the working directory,
// AT_FDCWD), its errors naming `path`.
Result<std::string> readRegular(int at, const char* rel, const std::string& path, size_t limit,
                                FileID* id) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come. The
  // flag changes nothing for the regular file that is read.
  int fd;
  do {
    fd = ::openat(at, rel, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    // A socket cannot be opened at all ("no such device or address"): say what it is.
    if (::fstatat(at, rel, &st, 0) == 0 && S_ISSOCK(st.st_mode)) {
      return notRegular(path, st.st_mode);
    }
    return PathError("open", path, err);
  }
  const File f(fd, std::string());
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return PathError("stat", path, errno);
  }
  if (id != nullptr) {
    *id = FileID{st.st_dev, st.st_ino};
  }
  if (!S_ISREG(st.st_mode)) {
    return notRegular(path, st.st_mode);
  }
  return internal::ReadAll(fd, path, limit, &st);
}

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, size_t limit, FileID* id) {
  return readRegular(AT_FDCWD, path.c_str(), path, limit, id);
}

Result<Dir> Dir::Open(std::string path) {
  // O_PATH: looking up files below a directory takes only the right to search it, as it does
  // through a full path.
  VORLA_ASSIGN_OR_RETURN(File f, File::Open(std::move(path), O_PATH | O_DIRECTORY));
  return Dir(std::move(f));
}

Result<std::string> Dir::ReadRegularFile(std::string_view rel, size_t limit, FileID* id) const {
  const std::string relPath(rel);
  return readRegular(f_.fd(), relPath.c_str(), Join({path(), rel}), limit, id);
}

}  // namespace vorla::fs
