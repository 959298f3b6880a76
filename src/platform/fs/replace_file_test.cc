#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/internal/seams.h"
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
  testing::Write(path, data);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Every case runs twice: with an unnamed temporary file, and with the named one of a file
// system that cannot make an unnamed file.
class ReplaceFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { internal::ForceNamedTemporary(named()); }
  void TearDown() override { internal::ForceNamedTemporary(false); }
  bool named() const { return GetParam(); }
  // during is what a directory holding only `file` lists while `file` is being replaced.
  size_t during() const { return named() ? 2 : 1; }
};

TEST_P(ReplaceFileTest, NewFileGetsModeUnderTheMask) {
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

TEST_P(ReplaceFileTest, ExistingFileKeepsItsMode) {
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

TEST_P(ReplaceFileTest, SymbolicLinksStayAndTheirTargetIsReplaced) {
  TempDir dir;
  UmaskScope mask(022);
  testing::MakeDir(dir / "real", 0755);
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

TEST_P(ReplaceFileTest, FailuresNameThePathAndLeaveNothingBehind) {
  TempDir dir;
  testing::MakeDir(dir / "sub", 0755);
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
TEST_P(ReplaceFileTest, FailedWriteKeepsTheOldFile) {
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

TEST_P(ReplaceFileTest, WritesIntoAPipeInPlace) {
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

TEST_P(ReplaceFileTest, StreamsThroughAHiddenTemporaryFile) {
  TempDir dir;
  UmaskScope mask(022);
  put(dir / "out.json", "old", 0640);
  std::string want;
  Status st = ReplaceFile(dir / "out.json", [&](BufferedWriter& w) -> Status {
    // While the new contents are written the old file is whole, alone or beside a hidden
    // file that names it.
    EXPECT_EQ(Contents(dir / "out.json"), "old");
    const std::vector<std::string> names = Names(dir.path());
    EXPECT_EQ(names.size(), during());
    if (named()) {
      EXPECT_TRUE(names[0].starts_with(".out.json.tmp-")) << names[0];
    }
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

TEST_P(ReplaceFileTest, FailedProducerKeepsTheOldFileAndOthersTemporaryFiles) {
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

TEST_P(ReplaceFileTest, UncommittedReplacementChangesNothing) {
  TempDir dir;
  put(dir / "out.json", "old", 0600);
  {
    Result<Replacement> r = Replacement::Begin(dir / "out.json");
    ASSERT_THAT(r, IsOk());
    ASSERT_THAT(r->Writer().Write("new"), IsOk());
    Replacement moved = std::move(*r);
    EXPECT_EQ(Names(dir.path()).size(), during());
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
TEST_P(ReplaceFileTest, StreamedWriteFailureKeepsTheOldFile) {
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

TEST_P(ReplaceFileTest, NamesOfEveryLengthWork) {
  // The temporary name is longer than the name it stands for, so a long name is shortened.
  for (size_t len : {1, 243, 244, 250, 254, 255}) {
    SCOPED_TRACE(len);
    TempDir dir;
    const std::string name(len, 'n');
    ASSERT_THAT(ReplaceFile(dir / name, "first"), IsOk());
    ASSERT_THAT(ReplaceFile(dir / name, "second"), IsOk());
    EXPECT_EQ(Contents(dir / name), "second");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
  }
}

// asNobody is what `run` returns when run by an unprivileged user, for whom permission bits
// hold: in a child that drops root's rights first, when the test runs as root.
std::string asNobody(const std::function<std::string()>& run) {
  if (::geteuid() != 0) {
    return run();
  }
  int out[2];
  if (::pipe(out) != 0) {
    return "pipe failed";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(2);
    }
    const std::string got = run();
    const bool sent = ::write(out[1], got.data(), got.size()) == static_cast<ssize_t>(got.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(out[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0 ? got : "child failed";
}

TEST_P(ReplaceFileTest, AReadOnlyDirectoryIsNamedAsTheReason) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  testing::MakeDir(dir / "ro", 0755);
  // The file itself may be written by anyone; only its directory may not.
  put(dir / "ro/out.json", "old", 0666);
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  const std::string got = asNobody([&] {
    internal::ForceNamedTemporary(named());
    const Status st = ReplaceFile(dir / "ro/out.json", "new");
    return st.ok() ? std::string("ok") : st.error().Message();
  });
  EXPECT_EQ(got, "open " + (dir / "ro/out.json") + ": permission denied: the directory " +
                     (dir / "ro") + " must be writable, because the file is replaced atomically");
  EXPECT_EQ(Contents(dir / "ro/out.json"), "old");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0755), 0);
}

std::vector<std::string> steps;
void record(std::string_view step) { steps.emplace_back(step); }

// The new contents reach the disk before the rename makes them the file, and the directory,
// which holds the rename, after it: a crash at any moment leaves the old file or the new.
TEST_P(ReplaceFileTest, SyncsTheDataBeforeTheRenameAndTheDirectoryAfter) {
  TempDir dir;
  put(dir / "out.json", "old", 0644);
  steps.clear();
  internal::SetStepObserver(record);
  const Status st = ReplaceFile(dir / "out.json", std::string(3 << 20, 'x'));
  internal::SetStepObserver(nullptr);
  ASSERT_THAT(st, IsOk());
  EXPECT_EQ(steps,
            (std::vector<std::string>{"sync " + (dir / "out.json"), "rename " + (dir / "out.json"),
                                      "sync " + dir.path()}));
  EXPECT_EQ(Contents(dir / "out.json"), std::string(3 << 20, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Both, ReplaceFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Named" : "Unnamed";
                         });

// Forked children, as a signal ends the whole process. The child starts a replacement, tells
// the parent through a pipe that its temporary file exists and holds data, and waits to be
// signalled.
TEST(ReplaceFileSignalTest, ASignalDuringTheWriteLeavesNoFile) {
  for (bool named : {false, true}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(named ? "named " : "unnamed ") + strsignal(sig));
      TempDir dir;
      put(dir / "out.json", "old", 0644);
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        internal::ForceNamedTemporary(named);
        Result<Replacement> r = Replacement::Begin(dir / "out.json");
        if (!r.ok() || !r->Writer().Write(std::string(1 << 20, 'x')).ok() ||
            !r->Writer().Flush().ok()) {
          ::_exit(3);
        }
        if (::write(ready[1], "r", 1) != 1) {
          ::_exit(4);
        }
        for (;;) {
          ::pause();
        }
      }
      ::close(ready[1]);
      char c = 0;
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ::close(ready[0]);
      EXPECT_EQ(Names(dir.path()).size(), named ? 2u : 1u);
      ASSERT_EQ(::kill(pid, sig), 0);
      int ws = 0;
      ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << ws;
      EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.json"});
      EXPECT_EQ(Contents(dir / "out.json"), "old");
    }
  }
}

}  // namespace
}  // namespace vorla::fs
