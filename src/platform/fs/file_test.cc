/*
 * File, WriteFile and BufferedWriter run here against real files, each test in a TempDir of its
 * own. Error texts are compared whole, so the wording that PathError builds, path and lower-case
 * reason included, is fixed by these tests. Write failures come from a file size limit of a few
 * bytes, which lets a write begin and then fail partway. ReadFile opens the path anew to check
 * what arrived.
 */
#include "platform/fs/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fs/buffered_writer.h"
#include "platform/fs/fs.h"
#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::fs {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using testing::FileSizeLimit;
using testing::ModeOf;
using testing::TempDir;

// Uses lstat, so a symbolic link counts as present even when its target is missing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(FileTest, OpenFailuresNameThePath) {
  TempDir dir;
  dir.Put("file", "x");
  Result<File> missing = File::Open(dir / "missing", O_RDONLY);
  EXPECT_THAT(missing, ErrorText("open " + (dir / "missing") + ": no such file or directory"));
  EXPECT_THAT(missing, HasError(ErrNotExist));
  Result<File> exclusive = File::Open(dir / "file", O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_THAT(exclusive, ErrorText("open " + (dir / "file") + ": file exists"));
  EXPECT_FALSE(errors::Is(exclusive.error(), ErrNotExist));
}

TEST(FileTest, ReadsWritesAndClosesOnce) {
  TempDir dir;
  Result<File> w = File::Open(dir / "f", O_WRONLY | O_CREAT, 0600);
  ASSERT_THAT(w, IsOk());
  ASSERT_THAT(w->WriteAll("abc"), IsOk());
  ASSERT_THAT(w->Sync(), IsOk());
  // The move takes the descriptor and leaves -1 behind, so only one of the two objects closes it.
  File moved = std::move(*w);
  EXPECT_EQ(w->fd(), -1);
  ASSERT_THAT(moved.WriteAll("def"), IsOk());
  ASSERT_THAT(moved.Close(), IsOk());
  EXPECT_EQ(moved.fd(), -1);

  Result<File> r = File::Open(dir / "f", O_RDONLY);
  ASSERT_THAT(r, IsOk());
  // The refused write does not move the offset, so the ReadAll below still starts at the first
  // byte.
  EXPECT_THAT(r->WriteAll("x"), ErrorText("write " + (dir / "f") + ": bad file descriptor"));
  Result<std::string> got = r->ReadAll(1 << 20);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, "abcdef");
  // A released descriptor stays open for its new owner.
  const int fd = r->Release();
  // One call checks two things: the descriptor is still open, and Open added O_CLOEXEC without
  // being asked.
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
  EXPECT_EQ(::close(fd), 0);
}

TEST(WriteFileTest, CreatesTruncatesAndAppends) {
  TempDir dir;
  // The mask is fixed so that the mode check does not depend on the caller's: 0640 loses nothing
  // to 022. It belongs to the whole process, hence the restore at the end.
  const mode_t old = ::umask(022);
  const std::string p = dir / "f";
  ASSERT_THAT(WriteFile(p, "first, long", O_CREAT | O_TRUNC, 0640), IsOk());
  EXPECT_EQ(*ReadFile(p, 1 << 20), "first, long");
  EXPECT_EQ(ModeOf(p), 0640u);
  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  // The mode counts only when the file is created, so 0600 stays and 0644 is ignored.
  ASSERT_THAT(WriteFile(p, "second", O_CREAT | O_TRUNC, 0644), IsOk());
  EXPECT_EQ(*ReadFile(p, 1 << 20), "second");
  EXPECT_EQ(ModeOf(p), 0600u);
  ASSERT_THAT(WriteFile(p, "+", O_APPEND, 0), IsOk());
  EXPECT_EQ(*ReadFile(p, 1 << 20), "second+");
  EXPECT_THAT(WriteFile(p, "x", O_CREAT | O_EXCL, 0600), ErrorText("open " + p + ": file exists"));
  EXPECT_EQ(*ReadFile(p, 1 << 20), "second+");
  EXPECT_THAT(WriteFile(dir / "missing/f", "x", O_CREAT, 0600),
              ErrorText("open " + (dir / "missing/f") + ": no such file or directory"));
  ::umask(old);
}

TEST(WriteFileTest, FailedWriteRemovesOnlyANewFile) {
  TempDir dir;
  dir.Put("old", "");
  // Of the fourteen bytes the first write stores four, and the retry for the rest fails.
  FileSizeLimit limit(4);
  EXPECT_THAT(WriteFile(dir / "new", "more than four", O_CREAT | O_EXCL, 0600),
              ErrorText("write " + (dir / "new") + ": file too large"));
  EXPECT_FALSE(exists(dir / "new"));
  // Without O_EXCL the file may be someone's: what was written stays.
  EXPECT_THAT(WriteFile(dir / "old", "more than four", O_TRUNC, 0),
              ErrorText("write " + (dir / "old") + ": file too large"));
  EXPECT_EQ(*ReadFile(dir / "old", 1 << 20), "more");
}

TEST(BufferedWriterTest, KeepsEveryByteInOrder) {
  std::string want;
  for (int i = 0; i < 300; i++) {
    // Lengths run from 0 to 36, so empty pieces are covered too.
    want += std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
  }
  // A writeback started every few bytes changes nothing of what the file holds.
  const struct {
    // The longest piece is 36 bytes: at capacity 36 it is written directly, at 37 it is always
    // buffered, and 64 KiB holds everything until Flush.
    size_t capacity, writeback;
  } cases[] = {{1, 0}, {7, 0}, {36, 0}, {37, 0}, {64 * 1024, 0}, {1, 1}, {7, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.capacity << ", writeback " << c.writeback);
    TempDir dir;
    Result<File> f = File::Open(dir / "f", O_WRONLY | O_CREAT, 0600);
    ASSERT_THAT(f, IsOk());
    BufferedWriter w(*f, c.capacity, c.writeback);
    size_t at = 0;
    for (int i = 0; i < 300; i++) {
      const size_t n = static_cast<size_t>(i % 37);
      ASSERT_THAT(w.Write(std::string_view(want).substr(at, n)), IsOk());
      at += n;
    }
    ASSERT_THAT(w.Flush(), IsOk());
    EXPECT_EQ(*ReadFile(dir / "f", 1 << 20), want);
  }
}

TEST(BufferedWriterTest, FirstWriteErrorSticks) {
  TempDir dir;
  Result<File> f = File::Open(dir / "f", O_WRONLY | O_CREAT, 0600);
  ASSERT_THAT(f, IsOk());
  const std::string tooLarge = "write " + (dir / "f") + ": file too large";
  FileSizeLimit limit(10);
  BufferedWriter w(*f, 8);
  EXPECT_THAT(w.Write("12345678"), IsOk());
  EXPECT_THAT(w.Write("9"), IsOk());  // the first eight bytes go out here
  // Nine bytes do not fit in eight, so "9" is flushed as the ninth byte of the file. The piece
  // then goes out directly, and only one of its bytes fits under the limit of ten.
  EXPECT_THAT(w.Write("abcdefgh"), ErrorText(tooLarge));
  EXPECT_THAT(w.Write("i"), ErrorText(tooLarge));
  EXPECT_THAT(w.Flush(), ErrorText(tooLarge));
  EXPECT_THAT(w.status(), ErrorText(tooLarge));
}

}  // namespace
}  // namespace vorla::fs
