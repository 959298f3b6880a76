/*
 * Runs ReplaceFile on a real file system and checks what it leaves there: the contents, the
 * permission bits and the exact directory listing, where a forgotten temporary file would show.
 * The tests work in a TempDir, set files up with put and read them back through contents, modeOf
 * and names. The file-creation mask, the file-size limit and the handling of SIGXFSZ belong to the
 * whole process, so the tests that change them put them back.
 */
#include "cmd/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors/matchers.h"

namespace vorla::cmd {
namespace {

using errors::ErrorText;
using errors::IsOk;

// TempDir is a fresh directory, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's in this buffer, so path_ is set only after the
    // call.
    std::string tmpl = ::testing::TempDir() + "output_file_test.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// below, which all expect some text.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, flushed and closed at the end of its statement, before chmod. The
// mode is set by chmod because the file-creation mask does not touch it: 0664 stays 0664 under
// 022.
void put(const std::string& path, const std::string& data, mode_t mode) {
  std::ofstream(path, std::ios::binary) << data;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The result is sorted, as readdir promises no order. Other names that start with a dot are kept,
// so a hidden temporary file would be listed too.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
      out.push_back(e->d_name);
    }
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// UmaskScope sets the file-creation mask for the life of the value.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(ReplaceFileTest, NewFileGetsModeUnderTheMask) {
  // The mask 0 shows that the starting mode is 0644; 022 alone could not, as 0666 less 022 is 0644
  // too. 0266 takes even the owner's write bit (0644 less 0266 is 0400), and the data must still
  // arrive in such a file.
  struct Case {
    mode_t mask;
    mode_t want;
  } const kCases[] = {{022, 0644}, {077, 0600}, {0, 0644}, {0266, 0400}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mask);
    // The directory is made before the mask is set: under 0266 the 0700 of mkdtemp would shrink to
    // 0500, and an ordinary user could create nothing in it.
    TempDir dir;
    UmaskScope mask(c.mask);
    ASSERT_THAT(ReplaceFile(dir / "out.json", "{}"), IsOk());
    EXPECT_EQ(contents(dir / "out.json"), "{}");
    EXPECT_EQ(modeOf(dir / "out.json"), c.want);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"out.json"});
  }
}

TEST(ReplaceFileTest, ExistingFileKeepsItsMode) {
  // Under the mask 022 a newly created file could not be 0664, so that case shows the old bits
  // carried over unmasked. 0444 bars an ordinary user from opening the file for writing, which a
  // rename over it does not need.
  for (mode_t mode : {0600, 0640, 0664, 0444}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    UmaskScope mask(022);
    put(dir / "out.json", "old contents, longer than the new", mode);
    ASSERT_THAT(ReplaceFile(dir / "out.json", "new"), IsOk());
    EXPECT_EQ(contents(dir / "out.json"), "new");
    EXPECT_EQ(modeOf(dir / "out.json"), mode);
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"out.json"});
  }
}

TEST(ReplaceFileTest, SymbolicLinksStayAndTheirTargetIsReplaced) {
  TempDir dir;
  UmaskScope mask(022);
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  put(dir / "real/target.json", "old", 0640);
  // A relative link to a relative link to the file, from another directory.
  ASSERT_EQ(::symlink("real/target.json", (dir / "hop").c_str()), 0);
  ASSERT_EQ(::symlink("hop", (dir / "out.json").c_str()), 0);
  // A dangling link names the file to create.
  ASSERT_EQ(::symlink((dir / "real/new.json").c_str(), (dir / "dangling").c_str()), 0);

  ASSERT_THAT(ReplaceFile(dir / "out.json", "new"), IsOk());
  ASSERT_THAT(ReplaceFile(dir / "dangling", "created"), IsOk());

  struct stat st;
  ASSERT_EQ(::lstat((dir / "out.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat((dir / "hop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(dir / "real/target.json"), "new");
  EXPECT_EQ(modeOf(dir / "real/target.json"), 0640);
  EXPECT_EQ(contents(dir / "real/new.json"), "created");
  EXPECT_EQ(modeOf(dir / "real/new.json"), 0644);
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"dangling", "hop", "out.json", "real"}));
  EXPECT_EQ(names(dir / "real"), (std::vector<std::string>{"new.json", "target.json"}));
}

TEST(ReplaceFileTest, FailuresNameThePathAndLeaveNothingBehind) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  put(dir / "file", "x", 0644);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  struct Case {
    std::string path;
    std::string want;
  } const kCases[] = {
      {dir / "missing/out.json",
       "open " + (dir / "missing/out.json") + ": no such file or directory"},
      {dir / "sub", "open " + (dir / "sub") + ": is a directory"},
      {dir / "file/out.json", "open " + (dir / "file/out.json") + ": not a directory"},
      {dir / "loop", "open " + (dir / "loop") + ": too many levels of symbolic links"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(ReplaceFile(c.path, "data"), ErrorText(c.want));
  }
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"file", "loop", "sub"}));
  EXPECT_EQ(names(dir / "sub"), std::vector<std::string>{});
  EXPECT_EQ(contents(dir / "file"), "x");
}

// A file-size limit makes the write itself fail after the temporary file exists.
TEST(ReplaceFileTest, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  put(dir / "out.json", "old", 0600);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process cannot raise a lowered hard
  // limit again. The data is 20 bytes long, well over 4.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status st = ReplaceFile(dir / "out.json", "more than four bytes");
  // The limit is lifted before the expectations, so that it cannot cut short what the test program
  // itself writes to a file.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_THAT(st, ErrorText("write " + (dir / "out.json") + ": file too large"));
  EXPECT_EQ(contents(dir / "out.json"), "old");
  EXPECT_EQ(modeOf(dir / "out.json"), 0600);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(ReplaceFileTest, WritesIntoAPipeInPlace) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Open the reading end first without blocking, so that the writer's open succeeds.
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_THAT(ReplaceFile(dir / "fifo", "through"), IsOk());
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf), "through");
  ::close(reader);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"fifo"});
}

}  // namespace
}  // namespace vorla::cmd
