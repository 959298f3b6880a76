#include "platform/cli/suggest.h"

#include <gtest/gtest.h>

namespace vorla::cli {
namespace {

TEST(EditDistanceTest, Levenshtein) {
  struct Case {
    const char* a;
    const char* b;
    size_t want;
  } const kCases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"staking_genesis", "staking_genesis", 0},
      {"stakinggenesis", "staking_genesis", 1},    // insertion
      {"staking_genesiss", "staking_genesis", 1},  // deletion
      {"staking-genesis", "staking_genesis", 1},   // substitution
      {"STAKING_GENESIS", "staking_genesis", 0},   // case is ignored
      {"kitten", "sitting", 3},
      {"flaw", "lawn", 2},
      {"ab", "ba", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EditDistance(c.a, c.b), c.want);
    EXPECT_EQ(EditDistance(c.b, c.a), c.want);
  }
}

TEST(SuggestionsForTest, DistanceOrPrefix) {
  const std::vector<std::string> names = {"help", "staking_genesis", "status"};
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
