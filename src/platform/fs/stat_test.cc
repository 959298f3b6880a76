/*
 * Checks the status and directory-tree functions against real files, a fresh temporary directory
 * for each test, comparing error texts, permission bits and the names left behind.
 */
#include "platform/fs/stat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::fs {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;

TEST(StatTest, FollowsLinksOnlyWhenAsked) {
  testing::TempDir dir;
  dir.Put("file", "x");
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  Result<struct stat> followed = Stat(dir / "link");
  ASSERT_THAT(followed, IsOk());
  EXPECT_TRUE(S_ISREG(followed->st_mode));
  Result<struct stat> itself = Lstat(dir / "link");
  ASSERT_THAT(itself, IsOk());
  EXPECT_TRUE(S_ISLNK(itself->st_mode));

  EXPECT_THAT(Stat(dir / "none"), HasError(ErrNotExist));
  EXPECT_THAT(Stat(dir / "none"),
              ErrorText("stat " + (dir / "none") + ": no such file or directory"));
  // A regular file used as a directory gives ErrNotDir, a different cause from the missing name
  // above.
  EXPECT_THAT(Lstat(dir / "file/below"), HasError(ErrNotDir));
  EXPECT_THAT(Lstat(dir / "file/below"),
              ErrorText("lstat " + (dir / "file/below") + ": not a directory"));
}

TEST(MkdirAllTest, MakesEveryMissingDirectoryWithTheMode) {
  testing::TempDir dir;
  // Fixes the mask so that the expected modes don't depend on the environment; 022 clears no bit
  // of 0750 or 0700.
  testing::UmaskScope umask(022);
  ASSERT_THAT(MkdirAll(dir / "a/b/c//", 0750), IsOk());
  EXPECT_EQ(testing::ModeOf(dir / "a"), 0750);
  EXPECT_EQ(testing::ModeOf(dir / "a/b/c"), 0750);
  // Existing directories, and a link to one, are used as they are.
  ASSERT_EQ(::symlink("a", (dir / "to-a").c_str()), 0);
  ASSERT_THAT(MkdirAll(dir / "to-a/b/d", 0700), IsOk());
  // Only the missing d takes 0700; b, reached through the link, keeps the 0750 it was made with.
  EXPECT_EQ(testing::ModeOf(dir / "a/b"), 0750);
  EXPECT_EQ(testing::ModeOf(dir / "a/b/d"), 0700);
  EXPECT_THAT(MkdirAll(dir / "a", 0700), IsOk());
}

TEST(MkdirAllTest, RefusesAFileOnTheWay) {
  testing::TempDir dir;
  dir.Put("f", "x");
  EXPECT_THAT(MkdirAll(dir / "f", 0700), ErrorText("mkdir " + (dir / "f") + ": not a directory"));
  // The error names f, not f/g, because the call for the parent fails first and its error is
  // passed on.
  EXPECT_THAT(MkdirAll(dir / "f/g", 0700), ErrorText("mkdir " + (dir / "f") + ": not a directory"));
}

TEST(RemoveAllTest, RemovesATreeButNotWhatALinkPointsTo) {
  testing::TempDir dir;
  dir.Put("keep/file", "x");
  dir.Put("tree/a/b/file", "x");
  ASSERT_EQ(::symlink("../keep", (dir / "tree/a/link").c_str()), 0);
  ASSERT_THAT(RemoveAll(dir / "tree"), IsOk());
  EXPECT_EQ(testing::Names(dir.path()), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(testing::Contents(dir / "keep/file"), "x");
  // The tree is gone by now, so this second call checks that a missing path is no error.
  EXPECT_THAT(RemoveAll(dir / "tree"), IsOk());
}

}  // namespace
}  // namespace vorla::fs
