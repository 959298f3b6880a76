/*
 * Checks which output paths CheckOutputPath refuses, with the exact message, and which it lets
 * through, over a scratch tree of signed packages and symbolic links. The fixture builds that tree
 * afresh for each test, and options() describes a run over it. The last test carries the returned
 * file on into LoadEach, because an output that is also a package's descriptor is caught only
 * while the packages are read.
 */
#include "stakinggenesis/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/genesis.h"
#include "testing/matchers.h"

namespace vorla::stakinggenesis {
namespace {

using errors::ErrorText;
using errors::IsOk;

class OutputPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartUp();
    dir_.Package("entities/a", testing::SelfSigned(*testing::SignerFor("a")));
    dir_.Package("entities/b", testing::SelfSigned(*testing::SignerFor("b")));
    dir_.Put("entities/consensus_params.json", "{}");
    dir_.Put("params.json", "{}");
    // The content matters: the last test reads it back to show that a refused run left the file
    // alone.
    dir_.Put("elsewhere/ledger.json", "old");
    // A directory below the package's top, so that a/sub/new.json tests a deeper place whose
    // parent exists.
    testing::MakeDir(dir_ / "entities/a/sub", 0755);
    // A link to a directory is not a package, so the loader reads nothing below it.
    ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "entities/link").c_str()), 0);
    ASSERT_EQ(
        ::symlink((dir_ / "entities/consensus_params.json").c_str(), (dir_ / "to-params").c_str()),
        0);
    // Leads into a package from outside the entities directory, so a textual comparison of
    // prefixes would not catch to-b/new.json.
    ASSERT_EQ(::symlink((dir_ / "entities/b").c_str(), (dir_ / "to-b").c_str()), 0);
  }

  // An empty `params` leaves the path empty, and the run then reads consensus_params.json in the
  // entities directory.
  GenesisOptions options(std::string params = "") const {
    GenesisOptions o;
    o.EntitiesDirectoryPath = dir_ / "entities";
    o.ConsensusParametersPath = std::move(params);
    return o;
  }

  testing::PackageDir dir_;
};

TEST_F(OutputPathTest, RefusesAnInputOrAPlaceInsideAPackage) {
  const std::string entities = dir_ / "entities";
  struct Case {
    std::string output;
    std::string params;  // empty: the default file in the entities directory
    // The message quotes the output as it was passed but names the package by its resolved place:
    // "/./b/../a/new.json" lies inside a, not b, and "to-b/new.json" inside entities/b.
    std::string want;
  } const kCases[] = {
      {entities + "/consensus_params.json", "",
       "output path " + entities + "/consensus_params.json is the same file as the input " +
           entities + "/consensus_params.json"},
      {dir_ / "to-params", "",
       "output path " + (dir_ / "to-params") + " is the same file as the input " + entities +
           "/consensus_params.json"},
      {dir_ / "params.json", dir_ / "params.json",
       "output path " + (dir_ / "params.json") + " is the same file as the input " +
           (dir_ / "params.json")},
      {entities + "/a/entity/entity_genesis.json", "",
       "output path " + entities + "/a/entity/entity_genesis.json lies inside the package " +
           "directory " + entities + "/a"},
      {entities + "/a/new.json", "",
       "output path " + entities + "/a/new.json lies inside the package directory " + entities +
           "/a"},
      {entities + "/a/sub/new.json", "",
       "output path " + entities + "/a/sub/new.json lies inside the package directory " + entities +
           "/a"},
      {entities + "/./b/../a/new.json", "",
       "output path " + entities + "/./b/../a/new.json lies inside the package directory " +
           entities + "/a"},
      {dir_ / "to-b/new.json", "",
       "output path " + (dir_ / "to-b/new.json") + " lies inside the package directory " +
           entities + "/b"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.output);
    EXPECT_THAT(CheckOutputPath(c.output, options(c.params)), ErrorText(c.want));
  }
}

TEST_F(OutputPathTest, AllowsTheTopOfTheEntitiesDirectoryAndEverywhereElse) {
  const std::string entities = dir_ / "entities";
  // None of these files exists, so success comes with an empty optional. A missing parent
  // directory is no error at this stage either.
  for (const std::string& output :
       {entities + "/ledger.json", entities + "/link/new.json", dir_ / "new.json",
        dir_ / "missing-dir/new.json", std::string("relative-new.json")}) {
    SCOPED_TRACE(output);
    Result<std::optional<OutputFile>> got = CheckOutputPath(output, options());
    ASSERT_THAT(got, IsOk());
    EXPECT_FALSE(got->has_value());
  }
  // An existing output is handed on, for the loader to compare with every descriptor.
  Result<std::optional<OutputFile>> got =
      CheckOutputPath(dir_ / "elsewhere/ledger.json", options());
  ASSERT_THAT(got, IsOk());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->Path, dir_ / "elsewhere/ledger.json");
  // The parameters come from elsewhere: the default file may be written.
  GenesisOptions o = options();
  // With a loader set, the default parameters file is no input of the run, so the path refused in
  // the first test is accepted here.
  o.ConsensusParametersLoader = [] { return staking::ConsensusParameters{}; };
  EXPECT_THAT(CheckOutputPath(entities + "/consensus_params.json", o), IsOk());
}

// A descriptor reached through a link, or a second name of the same file, is found only by
// reading it: the loader refuses it by its identity.
TEST_F(OutputPathTest, TheLoaderRefusesADescriptorThatIsTheOutput) {
  const std::string entities = dir_ / "entities";
  const std::string output = dir_ / "elsewhere/ledger.json";
  // The package's own descriptor has to go first, since symlink fails on a name that exists.
  ASSERT_EQ(::unlink((entities + "/b/entity/entity_genesis.json").c_str()), 0);
  ASSERT_EQ(::symlink(output.c_str(), (entities + "/b/entity/entity_genesis.json").c_str()), 0);
  // The path itself lies in no package, so the check passes and only hands the file on.
  Result<std::optional<OutputFile>> out = CheckOutputPath(output, options());
  ASSERT_THAT(out, IsOk());
  ASSERT_TRUE(out->has_value());
  // One thread and several must report the same error.
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    LoadOptions load{
        .Threads = threads, .Progress = {}, .IDOnly = false, .Failed = {}, .Output = *out};
    // The callback ignores the entities, since only the error counts; package a is valid, so the
    // refusal can come only from b.
    EXPECT_THAT(LoadEach(entities, load, [](std::string&, entity::Entity&&) {}),
                ErrorText("output path " + output + " is the same file as the input " + entities +
                          "/b/entity/entity_genesis.json"));
  }
  EXPECT_EQ(testing::Contents(output), "old");
}

}  // namespace
}  // namespace vorla::stakinggenesis
