#include "platform/fs/fs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/fs/file.h"
#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::fs {
namespace {

using errors::ErrorText;
using errors::IsOk;
using testing::TempDir;

constexpr size_t kLimit = 1 << 20;

TEST(ReadFileTest, ReadsEveryByte) {
  TempDir dir;
  // Around the first read's size and far beyond it; bytes of every value.
  for (size_t size : {0, 1, 511, 512, 513, 4096, 100001}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) {
      data[i] = static_cast<char>(i * 131 % 256);
    }
    dir.Put("f", data);
    Result<std::string> got = ReadFile(dir / "f", kLimit);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, data);
  }
  // A file whose size is not known ahead of the reads.
  Result<std::string> self = ReadFile("/proc/self/stat", kLimit);
  ASSERT_THAT(self, IsOk());
  EXPECT_THAT(*self, ::testing::StartsWith(std::to_string(::getpid()) + " "));
}

TEST(ReadFileTest, FailuresNameThePath) {
  TempDir dir;
  EXPECT_THAT(ReadFile(dir / "missing", kLimit),
              ErrorText("open " + (dir / "missing") + ": no such file or directory"));
  EXPECT_THAT(ReadFile(dir.path(), kLimit), ErrorText("read " + dir.path() + ": is a directory"));
  // A name that could drive a terminal is escaped, the whole path quoted; the cause is kept.
  const std::string odd = dir / "e\x1b[2J\x1b[31mX";
  Result<std::string> got = ReadFile(odd, kLimit);
  EXPECT_THAT(got, ErrorText("open \"" + dir.path() +
                             "/e\\x1b[2J\\x1b[31mX\": no such file or "
                             "directory"));
  EXPECT_TRUE(!got.ok() && errors::Is(got.error(), ErrNotExist));
  testing::MakeDir(odd, 0755);
  EXPECT_THAT(ReadFile(odd, kLimit),
              ErrorText("read \"" + dir.path() + "/e\\x1b[2J\\x1b[31mX\": is a directory"));
}

TEST(ReadFileTest, StopsAtTheLimit) {
  TempDir dir;
  dir.Put("f", std::string(1000, 'x'));
  // A file of exactly the limit is read; one byte more is refused, whether its size is known
  // ahead (a regular file) or only from the reads (a pipe, a file that never ends).
  EXPECT_THAT(ReadFile(dir / "f", 1000), IsOk());
  EXPECT_THAT(ReadFile(dir / "f", 999),
              ErrorText("read " + (dir / "f") + ": larger than the limit of 999 bytes"));
  EXPECT_THAT(ReadRegularFile(dir / "f", 999),
              ErrorText("read " + (dir / "f") + ": larger than the limit of 999 bytes"));
  EXPECT_THAT(ReadFile("/dev/zero", 16 << 20),
              ErrorText("read /dev/zero: larger than the limit of 16 MiB"));
  // A sparse file of a terabyte is refused from its size, before its holes are read.
  const std::string sparse = dir / "sparse";
  {
    Result<File> f = File::Open(sparse, O_WRONLY | O_CREAT, 0600);
    ASSERT_THAT(f, IsOk());
    ASSERT_EQ(::ftruncate(f->fd(), off_t{1} << 40), 0);
  }
  EXPECT_THAT(ReadRegularFile(sparse, 16 << 20),
              ErrorText("read " + sparse + ": larger than the limit of 16 MiB"));
  // A pipe holding more than the limit: read up to the limit and one byte, then refused.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "0123456789", 10), 10);
  ASSERT_EQ(::close(fds[1]), 0);
  const std::string pipe = "/proc/self/fd/" + std::to_string(fds[0]);
  EXPECT_THAT(ReadFile(pipe, 9), ErrorText("read " + pipe + ": larger than the limit of 9 bytes"));
  ::close(fds[0]);
}

TEST(ReadFileTest, APipeIsReadWhereAnyFileIsTaken) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{}", 2), 2);
  ASSERT_EQ(::close(fds[1]), 0);
  Result<std::string> got = ReadFile("/proc/self/fd/" + std::to_string(fds[0]), kLimit);
  ::close(fds[0]);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "{}");
}

TEST(ReadRegularFileTest, RefusesEveryOtherKindAtOnce) {
  TempDir dir;
  dir.Put("real", "{}");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("real", (dir / "to-real").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir / "sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

  struct Case {
    std::string name;
    std::string reason;  // after "open <path>"; empty: read
  } const kCases[] = {
      {"real", ""},
      {"to-real", ""},
      // Neither waits for a writer nor reads what never ends.
      {"fifo", ": not a regular file (named pipe)"},
      {"to-fifo", ": not a regular file (named pipe)"},
      {"zero", ": not a regular file (character device)"},
      {"sock", ": not a regular file (socket)"},
      {".", ": is a directory"},
  };
  Result<Dir> opened = Dir::Open(dir.path());
  ASSERT_THAT(opened, IsOk());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Read by its full path or relative to its directory, a file gives the same answer; the
    // second names the path as Join writes it.
    const std::pair<Result<std::string>, std::string> reads[] = {
        {ReadRegularFile(dir / c.name, kLimit), dir / c.name},
        {opened->ReadRegularFile(c.name, kLimit), Join({dir.path(), c.name})},
    };
    for (const auto& [got, path] : reads) {
      if (c.reason.empty()) {
        ASSERT_THAT(got, IsOk());
        EXPECT_EQ(*got, "{}");
      } else {
        EXPECT_THAT(got, ErrorText("open " + path + c.reason));
      }
    }
  }
  ::close(sock);
}

TEST(DirTest, ReadsBelowItAndNamesTheJoinedPath) {
  TempDir dir;
  dir.Put("pkg/entity/d.json", "{}");
  dir.Put("file", "");
  // The path the errors name is the joined one, cleaned, whatever the directory was opened by.
  Result<Dir> opened = Dir::Open(dir.path() + "/./");
  ASSERT_THAT(opened, IsOk());
  FileID id;
  Result<std::string> got = opened->ReadRegularFile("pkg/entity/d.json", kLimit, &id);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "{}");
  Result<std::optional<FileID>> want = IDOf(dir / "pkg/entity/d.json");
  ASSERT_THAT(want, IsOk());
  EXPECT_TRUE(*want == id);

  EXPECT_THAT(opened->ReadRegularFile("pkg/missing/d.json", kLimit),
              ErrorText("open " + (dir / "pkg/missing/d.json") + ": no such file or directory"));
  EXPECT_THAT(opened->ReadRegularFile("file/d.json", kLimit),
              ErrorText("open " + (dir / "file/d.json") + ": not a directory"));
  EXPECT_THAT(
      opened->ReadRegularFile("pkg/entity/d.json", 1),
      ErrorText("read " + (dir / "pkg/entity/d.json") + ": larger than the limit of 1 bytes"));

  EXPECT_THAT(Dir::Open(dir / "file"), ErrorText("open " + (dir / "file") + ": not a directory"));
  EXPECT_THAT(Dir::Open(dir / "none"),
              ErrorText("open " + (dir / "none") + ": no such file or directory"));
}

TEST(PathErrorTest, ResourceErrorsAreKnownByTheirCause) {
  for (int err : {EMFILE, ENFILE, ENOMEM, EIO}) {
    SCOPED_TRACE(err);
    const Error e = PathError("open", "/p", err);
    EXPECT_TRUE(IsResourceError(e));
    EXPECT_TRUE(IsResourceError(errors::Wrap(e, "loading")));
  }
  EXPECT_THAT(Result<int>(PathError("open", "/p", EMFILE)),
              ErrorText("open /p: too many open files"));
  EXPECT_THAT(Result<int>(PathError("read", "/p", EIO)), ErrorText("read /p: input/output error"));
  for (int err : {ENOENT, EACCES, EISDIR, ENOSPC, ELOOP}) {
    SCOPED_TRACE(err);
    EXPECT_FALSE(IsResourceError(PathError("open", "/p", err)));
  }
}

TEST(ReadDirTest, ListsByNameWithoutFollowingLinks) {
  TempDir dir;
  dir.Put("b/x", "");
  dir.Put("a", "");
  dir.Put("\xc3\xa9", "");  // sorts after every ASCII name
  dir.Put("B", "");
  testing::MakeDir(dir / ".h", 0755);
  ASSERT_EQ(::symlink("b", (dir / "c").c_str()), 0);
  Result<std::vector<DirEntry>> got = ReadDir(dir.path());
  ASSERT_THAT(got, IsOk());
  std::vector<std::pair<std::string, bool>> flat;
  for (const DirEntry& e : *got) {
    flat.emplace_back(e.name, e.isDir);
  }
  EXPECT_EQ(flat, (std::vector<std::pair<std::string, bool>>{{".h", true},
                                                             {"B", false},
                                                             {"a", false},
                                                             {"b", true},
                                                             {"c", false},
                                                             {"\xc3\xa9", false}}));
}

// Names are ordered by all their bytes, unsigned, however long the part they share.
TEST(ReadDirTest, OrdersNamesByEveryByte) {
  const std::vector<std::string> want = {
      "entity-000000000", "entity-000000000-a", "entity-000000000-b", "entity-0000000001",
      "entity-000000001", "entity-00000001",    "entity-0000000\xff", "entity-1",
      "entity-\x80",      "entity\xc3\xa9",
  };
  TempDir dir;
  for (auto it = want.rbegin(); it != want.rend(); ++it) {
    dir.Put(*it, "");
  }
  Result<std::vector<DirEntry>> got = ReadDir(dir.path());
  ASSERT_THAT(got, IsOk());
  std::vector<std::string> names;
  for (const DirEntry& e : *got) {
    names.push_back(e.name);
  }
  EXPECT_EQ(names, want);
}

TEST(JoinPathTest, JoinsAndCleans) {
  struct Case {
    std::initializer_list<std::string_view> elems;
    std::string want;
  } const kCases[] = {
      {{"d", "n", "entity/entity_genesis.json"}, "d/n/entity/entity_genesis.json"},
      {{"d/", "n", "f"}, "d/n/f"},
      {{"/", "n"}, "/n"},
      {{"", "n"}, "n"},
      {{"", ""}, ""},
      {{"a/../..", "n"}, "../n"},
      {{"./d/.", "..n", "f"}, "d/..n/f"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Join(c.elems), c.want);
  }
}

}  // namespace
}  // namespace vorla::fs
