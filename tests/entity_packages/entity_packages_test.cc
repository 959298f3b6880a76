// Runs the built sample generator the way a user would: into a fresh directory, again into the
// same one, on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using ::testing::ElementsAre;
using vorla::testing::Contents;
using vorla::testing::Names;
using vorla::testing::Outcome;

Outcome generate(const std::string& out, int count, std::vector<std::string> extra = {},
                 vorla::testing::Limits limits = {}) {
  std::vector<std::string> args = {"--out", out, "--count", std::to_string(count)};
  args.insert(args.end(), extra.begin(), extra.end());
  return vorla::testing::Run(ENTITY_PACKAGES_PATH, args, limits);
}

// A second run into a directory that holds packages would leave the old ones beside the new:
// it is refused, and --force replaces only the packages.
TEST(EntityPackagesTest, ADirectoryThatIsNotEmptyIsRefusedUnlessForced) {
  vorla::testing::TempDir dir;
  const std::string out = dir / "out";
  Outcome o = generate(out, 5);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> five = {"consensus_params.json", "entity-0000", "entity-0001",
                                         "entity-0002",           "entity-0003", "entity-0004"};
  ASSERT_EQ(Names(out), five);
  const std::string third = Contents(out + "/entity-0002/entity/entity_genesis.json");

  o = generate(out, 2);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "entity-packages: --out " + out +
                       " is not empty: a ledger built there would take its old packages too; "
                       "--force replaces the entity-* packages in it\n");
  EXPECT_EQ(Names(out), five);
  // Anything at all counts.
  dir.Put("notes/README", "mine");
  o = generate(dir / "notes", 1);
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(Names(dir / "notes"), ElementsAre("README"));

  // Forced: the old packages go, what is not a package of this program stays.
  dir.Put("out/README", "mine");
  std::filesystem::create_directories(out + "/entity-old/entity");
  std::filesystem::create_directories(out + "/entity-0007");
  dir.Put("out/entity-0009", "a file");
  o = generate(out, 2, {"--force"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_THAT(Names(out), ElementsAre("README", "consensus_params.json", "entity-0000",
                                      "entity-0001", "entity-0009", "entity-old"));
  EXPECT_EQ(Contents(out + "/README"), "mine");
  // The same flags write the same bytes.
  o = generate(out, 5, {"--force"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Contents(out + "/entity-0002/entity/entity_genesis.json"), third);

  // An empty directory is as good as a missing one.
  std::filesystem::create_directories(dir / "empty");
  o = generate(dir / "empty", 1);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_THAT(Names(dir / "empty"), ElementsAre("consensus_params.json", "entity-0000"));
}

TEST(EntityPackagesTest, ProgressOnATerminalOnly) {
  vorla::testing::TempDir dir;
  vorla::testing::Limits terminal;
  terminal.errTerminal = true;
  Outcome o = generate(dir / "a", 200, {}, terminal);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.err.starts_with("\r\x1b[Kwriting packages: 1/200")) << o.err;
  EXPECT_NE(o.err.find("\r\x1b[Kwriting packages: 200/200"), std::string::npos) << o.err;
  EXPECT_TRUE(o.err.ends_with("\r\x1b[K")) << o.err;
  o = generate(dir / "b", 200);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
}

TEST(EntityPackagesTest, Version) {
  Outcome o = vorla::testing::Run(ENTITY_PACKAGES_PATH, {"--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_THAT(o.out, ::testing::MatchesRegex("entity-packages version [0-9a-z.-]+\n"));
  EXPECT_EQ(o.err, "");
}

}  // namespace
