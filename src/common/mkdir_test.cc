/*
 * Runs Mkdir on real paths below a temporary root and compares the resulting modes and the full
 * error texts. Tables drive the creation, checking and pass-through cases, while the file-creation
 * mask and foreign ownership have tests of their own. The mask belongs to the whole process, so it
 * affects both what the tests set up and what Mkdir creates.
 */
#include "common/mkdir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::common {
namespace {

using errors::ErrorText;
using errors::IsOk;

// GoogleTest builds a new fixture object for each test, so no test sees paths made through
// another's dir_. SetUp copies the root path into root_ before the test body runs.
class MkdirTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = dir_.path(); }

  testing::TempDir dir_;
  // A mask of 022 takes nothing from 0700, but would turn a directory requested with 0777 into
  // 0755, so a creation mode that is too wide still shows.
  testing::UmaskScope mask_{022};
  std::string root_;
};

mode_t permOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A function that returns a value cannot use ASSERT macros, so the failure is recorded and the
    // test goes on; the 0 returned matches none of the expected modes.
    ADD_FAILURE() << "lstat " << path;
    return 0;
  }
  // Keeping 07777 rather than 0777 lets a stray setuid, setgid or sticky bit on a created
  // directory fail the comparison too.
  return st.st_mode & 07777;
}

TEST_F(MkdirTest, CreatesMissingDirectoriesPrivately) {
  struct Case {
    const char* name;
    std::string rel;                  // below root_
    std::vector<std::string> expect;  // created directories, each must be 0700
  };
  const Case cases[] = {
      {"one level", "a", {"a"}},
      {"three levels", "b/c/d", {"b", "b/c", "b/c/d"}},
      {"doubled and trailing separators", "e//f/", {"e", "e/f"}},
      {"dot segments", "g/./h", {"g", "g/h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Mkdir(root_ + "/" + c.rel), IsOk());
    // Parents are checked as well as the last directory, because the creation mode has to hold at
    // every level made on the way.
    for (const std::string& d : c.expect) {
      EXPECT_EQ(permOf(root_ + "/" + d), 0700u) << d;
    }
    // A second call checks what the first one made.
    EXPECT_THAT(Mkdir(root_ + "/" + c.rel), IsOk());
  }
}

TEST_F(MkdirTest, ChecksExistingPaths) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    std::string want;  // "" for success; %s stands for the path
  };
  const Case cases[] = {
      {"private directory", [](const std::string& p) { testing::MakeDir(p, 0700); }, ""},
      {"setgid bit is not a permission bit",
       [](const std::string& p) { testing::MakeDir(p, 02700); }, ""},
      {"open to group and others", [](const std::string& p) { testing::MakeDir(p, 0755); },
       "common/Mkdir: path '%s' has invalid permissions: -rwxr-xr-x. Expected permissions: "
       "-rwx------"},
      {"owner cannot search", [](const std::string& p) { testing::MakeDir(p, 0600); },
       "common/Mkdir: path '%s' has invalid permissions: -rw-------. Expected permissions: "
       "-rwx------"},
      {"every bit", [](const std::string& p) { testing::MakeDir(p, 0777); },
       "common/Mkdir: path '%s' has invalid permissions: -rwxrwxrwx. Expected permissions: "
       "-rwx------"},
      {"no bit", [](const std::string& p) { testing::MakeDir(p, 0); },
       "common/Mkdir: path '%s' has invalid permissions: ----------. Expected permissions: "
       "-rwx------"},
      {"regular file",
       [](const std::string& p) {
         testing::Write(p, "x");
         // With mode 0700 the file would pass the permission check, so only the type check can
         // refuse it. A failed ASSERT here leaves just the lambda, not the test.
         ASSERT_EQ(::chmod(p.c_str(), 0700), 0);
       },
       "common/Mkdir: path '%s' is not a directory"},
      {"symbolic link to a private directory",
       [](const std::string& p) {
         // The target meets every rule, so following the link would give success; the expected
         // error shows that the link itself is examined. The dangling link below is likewise found
         // to exist, and no creation is tried.
         testing::MakeDir(p + ".target", 0700);
         ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
       },
       "common/Mkdir: path '%s' is not a directory"},
      {"dangling symbolic link",
       [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
       "common/Mkdir: path '%s' is not a directory"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting up gives each case a path not used before: p0, p1 and so on.
    const std::string path = root_ + "/p" + std::to_string(n++);
    // A directory made with mode 0 can still be examined, since lstat needs search permission on
    // the parents only.
    c.make(path);
    if (c.want.empty()) {
      EXPECT_THAT(Mkdir(path), IsOk());
      continue;
    }
    std::string want = c.want;
    // Every non-empty want holds one %s; without it find would return npos and replace would
    // throw.
    want.replace(want.find("%s"), 2, path);
    EXPECT_THAT(Mkdir(path), ErrorText(want));
  }
}

TEST_F(MkdirTest, PassesFileSystemErrorsThrough) {
  testing::Write(root_ + "/file", "x");
  // Lstat does follow links before the last component, so dangling/sub is reported as not existing
  // and Mkdir goes on to create it. That stops at dangling, whose name is already taken by the
  // link.
  ASSERT_EQ(::symlink((root_ + "/missing/target").c_str(), (root_ + "/dangling").c_str()), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      // The status query itself fails, and not because the path is missing.
      {"below a regular file", root_ + "/file/sub",
       "lstat " + root_ + "/file/sub: not a directory"},
      // Missing, but a parent on the way is a link to nothing and cannot be made.
      {"below a dangling link", root_ + "/dangling/sub",
       "mkdir " + root_ + "/dangling: file exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Mkdir(c.path), ErrorText(c.want));
  }
}

TEST_F(MkdirTest, CreationHonoursTheFileCreationMask) {
  ::umask(077);
  EXPECT_THAT(Mkdir(root_ + "/a/b"), IsOk());
  EXPECT_EQ(permOf(root_ + "/a"), 0700u);
  ::umask(0277);
  // The new directory is not examined, so a mask that takes the owner's bits is not an error.
  EXPECT_THAT(Mkdir(root_ + "/c"), IsOk());
  // 0700 with the bits of 0277 cleared is 0500. Only one level is created here, as an unprivileged
  // user could not make a child inside a directory without write permission.
  EXPECT_EQ(permOf(root_ + "/c"), 0500u);
}

TEST_F(MkdirTest, RefusesADirectoryOfAnotherUser) {
  const std::string path = root_ + "/theirs";
  testing::MakeDir(path, 0700);
  // The owner must differ from the effective user for the check to fail, hence the second number
  // when the test itself runs as 4242.
  const uid_t other = ::geteuid() == 4242 ? 4243 : 4242;
  // A group of -1 leaves the group as it is. The mode stays 0700, so Mkdir gets past the earlier
  // checks to the owner.
  if (::chown(path.c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "changing a directory's owner needs privileges this run lacks";
  }
  EXPECT_THAT(Mkdir(path), ErrorText("common/Mkdir: path '" + path +
                                     "' has invalid owner: " + std::to_string(other) +
                                     ". Expected owner: " + std::to_string(::geteuid())));
}

}  // namespace
}  // namespace vorla::common
