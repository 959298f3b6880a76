/*
 * Checks the edit distance on known pairs and then the suggestion built on it, including the cases
 * where no name is close enough and the result is empty.
 */
#include "platform/encoding/nearest.h"

#include <gtest/gtest.h>

#include <string>

namespace vorla::encoding {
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
    // Swapping the arguments turns insertions into deletions, which cost the same, so the distance
    // must not change.
    EXPECT_EQ(EditDistance(c.b, c.a), c.want);
  }
}

TEST(NearestTest, TheClosestNameIfCloseEnough) {
  const std::string_view kNames[] = {"ledger", "total_supply",       "common_pool",
                                     "params", "debonding_interval", "delegations"};
  struct Case {
    const char* typed;
    const char* want;
  } const kCases[] = {
      {"ledgr", "ledger"},
      {"total_suply", "total_supply"},
      {"debonding_intervl", "debonding_interval"},
      {"delegation", "delegations"},
      {"Commonpool", "common_pool"},
      {"unknown_key", ""},
      {"x", ""},
      {"pa", ""},         // short: even a distance of 1 is no hint
      {"ledgerxyz", ""},  // a distance of 3 is too far
  };
  // The limit is the typed length divided by three, capped at 2. "ledgr" has 5 letters and so
  // allows 1, which is its distance to "ledger"; "pa" allows 0; "ledgerxyz" would allow 3 but for
  // the cap, and its distance is 3.
  for (const Case& c : kCases) {
    EXPECT_EQ(Nearest(c.typed, kNames), c.want) << c.typed;
  }
  // Of two names equally near, the first.
  const std::string_view kTwo[] = {"node_a", "node_b"};
  // Both names are at distance 1, and only a strictly smaller distance replaces the best so far.
  EXPECT_EQ(Nearest("node_c", kTwo), "node_a");
  EXPECT_EQ(Nearest("node_c", {}), "");
}

}  // namespace
}  // namespace vorla::encoding
