#include "platform/fs/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/files.h"
#include "testing/matchers.h"

namespace vorla::fs {
namespace {

using errors::ErrorText;
using errors::IsOk;
using testing::TempDir;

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
    Result<std::string> got = ReadFile(dir / "f");
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, data);
  }
  // A file whose size is not known ahead of the reads.
  Result<std::string> self = ReadFile("/proc/self/stat");
  ASSERT_THAT(self, IsOk());
  EXPECT_THAT(*self, ::testing::StartsWith(std::to_string(::getpid()) + " "));
}

TEST(ReadFileTest, FailuresNameThePath) {
  TempDir dir;
  EXPECT_THAT(ReadFile(dir / "missing"),
              ErrorText("open " + (dir / "missing") + ": no such file or directory"));
  EXPECT_THAT(ReadFile(dir.path()), ErrorText("read " + dir.path() + ": is a directory"));
  // A name that could drive a terminal is escaped, the whole path quoted; the cause is kept.
  const std::string odd = dir / "e\x1b[2J\x1b[31mX";
  Result<std::string> got = ReadFile(odd);
  EXPECT_THAT(got, ErrorText("open \"" + dir.path() +
                             "/e\\x1b[2J\\x1b[31mX\": no such file or "
                             "directory"));
  EXPECT_TRUE(!got.ok() && errors::Is(got.error(), ErrNotExist));
  ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
  EXPECT_THAT(ReadFile(odd),
              ErrorText("read \"" + dir.path() + "/e\\x1b[2J\\x1b[31mX\": is a directory"));
}

TEST(ReadDirTest, ListsByNameWithoutFollowingLinks) {
  TempDir dir;
  dir.Put("b/x", "");
  dir.Put("a", "");
  dir.Put("\xc3\xa9", "");  // sorts after every ASCII name
  dir.Put("B", "");
  ASSERT_EQ(::mkdir((dir / ".h").c_str(), 0755), 0);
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
