/*
 * Looks at the path once with Lstat, then either creates it or checks what is there in a fixed
 * order: type, permission bits, owner. The first check to fail decides the error, so a directory
 * with both a wrong mode and a wrong owner reports only the mode.
 */
#include "common/mkdir.h"

#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "platform/fs/fs.h"
#include "platform/fs/stat.h"

namespace vorla::common {
namespace {

constexpr mode_t kDirPerm = 0700;

// modeString writes the nine permission bits in the ten-character form of a directory listing,
// with a leading "-": 0755 is -rwxr-xr-x.
std::string modeString(mode_t perm) {
  std::string s = "-rwxrwxrwx";
  for (int i = 0; i < 9; i++) {
    // Here i counts from the left while bits count from the right: i = 0 tests 0400 and governs
    // s[1], after the leading dash.
    if ((perm & (mode_t{1} << (8 - i))) == 0) {
      s[static_cast<size_t>(i) + 1] = '-';
    }
  }
  return s;
}

}  // namespace

Status Mkdir(const std::string& path) {
  Result<struct stat> status = fs::Lstat(path);
  if (!status.ok()) {
    if (errors::Is(status.error(), fs::ErrNotExist)) {
      return fs::MkdirAll(path, kDirPerm);
    }
    return status.error();
  }
  const struct stat& st = *status;
  if (!S_ISDIR(st.st_mode)) {
    return errors::New(fmt::format("common/Mkdir: path '{}' is not a directory", path));
  }
  // The mask drops the file type and the setuid, setgid and sticky bits, so 02700 compares as
  // 0700.
  const mode_t perm = st.st_mode & 0777;
  if (perm != kDirPerm) {
    return errors::New(
        fmt::format("common/Mkdir: path '{}' has invalid permissions: {}. Expected permissions: {}",
                    path, modeString(perm), modeString(kDirPerm)));
  }
  const uid_t euid = ::geteuid();
  if (st.st_uid != euid) {
    return errors::New(
        fmt::format("common/Mkdir: path '{}' has invalid owner: {}. Expected owner: {}", path,
                    st.st_uid, euid));
  }
  return errors::Ok();
}

}  // namespace vorla::common
