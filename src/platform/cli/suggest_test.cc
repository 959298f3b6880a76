/*
 * Runs one list of names against typed words on both sides of the default distance of 2 and of the
 * prefix rule, comparing whole result lists, order included.
 */
#include "platform/cli/suggest.h"

#include <gtest/gtest.h>

namespace vorla::cli {
namespace {

TEST(SuggestionsForTest, DistanceOrPrefix) {
  const std::vector<std::string> names = {"help", "staking_genesis", "status"};
  // `genesis` ends a name but does not begin one, and adding `staking_` takes eight edits, so it
  // finds nothing.
  struct Case {
    const char* typed;
    std::vector<std::string> want;
  } const kCases[] = {
      {"stakinggenesis", {"staking_genesis"}},
      {"Staking_Genesis", {"staking_genesis"}},
      {"stakinggenesi", {"staking_genesis"}},  // distance 2
      {"stakinggenes", {}},                    // distance 3
      {"stak", {"staking_genesis"}},           // prefix
      {"STA", {"staking_genesis", "status"}},  // prefix, case ignored
      {"stat", {"status"}},                    // distance 2 and prefix
      {"hepl", {"help"}},
      {"xyzzy", {}},
      {"genesis", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(SuggestionsFor(c.typed, names), c.want);
  }
}

}  // namespace
}  // namespace vorla::cli
