#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::fs {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using testing::Contents;
using testing::FileSizeLimit;
using testing::ModeOf;
using testing::Names;
using testing::TempDir;
using testing::UmaskScope;

void put(const std::string& path, const std::string& data, mode_t mode) {
  std::ofstream(path, std::ios::binary) << data;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(ReplaceFileTest, NewFileGetsModeUnderTheMask) {
  struct Case {
    mode_t mask;
    mode_t want;
  } const kCases[] = {{022, 0644}, {077, 0600}, {0, 0644}, {0266, 0400}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mask);
    TempDir dir;
    UmaskScope mask(c.mask);
    ASSERT_THAT(ReplaceFile(dir / "out.json", "{}"), IsOk());
    EXPECT_EQ(Contents(dir / "out.json"), "{}");
    EXPECT_EQ(ModeOf(dir / "out.json"), c.want);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
  }
}

TEST(ReplaceFileTest, ExistingFileKeepsItsMode) {
  for (mode_t mode : {0600, 0640, 0664, 0444}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    UmaskScope mask(022);
    put(dir / "out.json", "old contents, longer than the new", mode);
    ASSERT_THAT(ReplaceFile(dir / "out.json", "new"), IsOk());
    EXPECT_EQ(Contents(dir / "out.json"), "new");
    EXPECT_EQ(ModeOf(dir / "out.json"), mode);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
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
  EXPECT_EQ(Contents(dir / "real/target.json"), "new");
  EXPECT_EQ(ModeOf(dir / "real/target.json"), 0640);
  EXPECT_EQ(Contents(dir / "real/new.json"), "created");
  EXPECT_EQ(ModeOf(dir / "real/new.json"), 0644);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"dangling", "hop", "out.json", "real"}));
  EXPECT_EQ(Names(dir / "real"), (std::vector<std::string>{"new.json", "target.json"}));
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
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"file", "loop", "sub"}));
  EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{});
  EXPECT_EQ(Contents(dir / "file"), "x");
}

// A file-size limit makes the write itself fail after the temporary file exists.
TEST(ReplaceFileTest, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  put(dir / "out.json", "old", 0600);
  Status st = errors::Ok();
  {
    FileSizeLimit limit(4);
    st = ReplaceFile(dir / "out.json", "more than four bytes");
  }

  EXPECT_THAT(st, ErrorText("write " + (dir / "out.json") + ": file too large"));
  EXPECT_EQ(Contents(dir / "out.json"), "old");
  EXPECT_EQ(ModeOf(dir / "out.json"), 0600);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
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
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"fifo"});
}

TEST(ReplaceFileTest, StreamsThroughAHiddenTemporaryFile) {
  TempDir dir;
  UmaskScope mask(022);
  put(dir / "out.json", "old", 0640);
  std::string want;
  Status st = ReplaceFile(dir / "out.json", [&](BufferedWriter& w) -> Status {
    // While the new contents are written the old file is whole, beside a hidden file that
    // names it.
    EXPECT_EQ(Contents(dir / "out.json"), "old");
    const std::vector<std::string> during = Names(dir.path());
    EXPECT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(".out.json.tmp-")) << during[0];
    for (int i = 0; i < 20000; i++) {
      const std::string piece = std::to_string(i) + ",";
      want += piece;
      VORLA_TRY(w.Write(piece));
    }
    return errors::Ok();
  });
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(Contents(dir / "out.json"), want);
  EXPECT_EQ(ModeOf(dir / "out.json"), 0640);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
}

TEST(ReplaceFileTest, FailedProducerKeepsTheOldFileAndOthersTemporaryFiles) {
  TempDir dir;
  put(dir / "out.json", "old", 0600);
  // Left by another run, which may still be writing it.
  put(dir / ".out.json.tmp-AbC123", "theirs", 0600);
  static constexpr errors::Def kStop{"producer stopped"};
  Status st = ReplaceFile(dir / "out.json", [](BufferedWriter& w) -> Status {
    VORLA_TRY(w.Write(std::string(100000, 'x')));
    return kStop;
  });
  EXPECT_THAT(st, HasError(kStop));
  EXPECT_EQ(Contents(dir / "out.json"), "old");
  EXPECT_EQ(Contents(dir / ".out.json.tmp-AbC123"), "theirs");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".out.json.tmp-AbC123", "out.json"}));
}

TEST(ReplaceFileTest, UncommittedReplacementChangesNothing) {
  TempDir dir;
  put(dir / "out.json", "old", 0600);
  {
    Result<Replacement> r = Replacement::Begin(dir / "out.json");
    ASSERT_THAT(r, IsOk());
    ASSERT_THAT(r->Writer().Write("new"), IsOk());
    Replacement moved = std::move(*r);
    EXPECT_EQ(Names(dir.path()).size(), 2u);
  }
  EXPECT_EQ(Contents(dir / "out.json"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});

  Result<Replacement> r = Replacement::Begin(dir / "out.json");
  ASSERT_THAT(r, IsOk());
  ASSERT_THAT(r->Writer().Write("new"), IsOk());
  r->Abort();
  EXPECT_EQ(Contents(dir / "out.json"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
}

// A write error in the middle of a stream is what the replacement reports, even when the
// producer does not look at it.
TEST(ReplaceFileTest, StreamedWriteFailureKeepsTheOldFile) {
  TempDir dir;
  put(dir / "out.json", "old", 0600);
  Status st = errors::Ok();
  {
    FileSizeLimit limit(100000);
    st = ReplaceFile(dir / "out.json", [](BufferedWriter& w) -> Status {
      for (int i = 0; i < 10000; i++) {
        (void)w.Write("0123456789abcdefghij");
      }
      return errors::Ok();
    });
  }

  EXPECT_THAT(st, ErrorText("write " + (dir / "out.json") + ": file too large"));
  EXPECT_EQ(Contents(dir / "out.json"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
}

}  // namespace
}  // namespace vorla::fs
