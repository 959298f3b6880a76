/*
 * Checks the text, packed and major-minor forms of Version, the parse back from text, the values
 * Init sets and the aborts on malformed text. The malformed cases are death tests, because the
 * parser ends the process instead of returning an error.
 */
#include "common/version/version.h"

#include <gtest/gtest.h>

namespace vorla::version {
namespace {

TEST(VersionTest, Forms) {
  struct Case {
    Version v;
    const char* text;
    uint64_t u64;
    Version majorMinor;
  } const kCases[] = {
      {{0, 32, 8}, "0.32.8", 32ull * 65536 + 8, {0, 32, 0}},
      {{0, 0, 0}, "0.0.0", 0, {0, 0, 0}},
      {{1, 2, 3}, "1.2.3", (1ull << 32) | (2ull << 16) | 3, {1, 2, 0}},
      {{65535, 65535, 65535}, "65535.65535.65535", 0xffff'ffff'ffffull, {65535, 65535, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.v.String(), c.text);
    EXPECT_EQ(c.v.ToU64(), c.u64);
    EXPECT_EQ(c.v.MajorMinor(), c.majorMinor);
    // Parsing the expected text back ties the parser to String, up to the largest 16-bit value,
    // 65535.
    EXPECT_EQ(internal::parseSemVerStr(c.text), c.v);
  }
}

TEST(VersionTest, InitParsesEngineVersions) {
  // The engine versions are zero before this call, so it has to come ahead of the checks.
  Init();
  EXPECT_EQ(ConsensusEngine, (Version{0, 32, 8}));
  EXPECT_EQ(ConsensusEngineInterface, (Version{0, 16, 1}));
  EXPECT_EQ(Versions.RuntimeProtocol, (Version{0, 10, 0}));
  EXPECT_EQ(Versions.CommitteeProtocol, (Version{0, 7, 0}));
  EXPECT_EQ(Versions.ConsensusProtocol, (Version{0, 22, 0}));
  EXPECT_EQ(Versions.ConsensusEngine, ConsensusEngine);
  EXPECT_EQ(Versions.ConsensusEngineInterface, ConsensusEngineInterface);
#ifdef VORLA_CONFIGURED_VERSION
  EXPECT_EQ(SoftwareVersion, VORLA_CONFIGURED_VERSION);
#else
  EXPECT_EQ(SoftwareVersion, "0.0-unset");
#endif
}

TEST(VersionDeathTest, MalformedTextAborts) {
  struct Case {
    const char* text;
    const char* message;  // a regular expression for standard error
  } const kCases[] = {
      {"1.2", "version: failed to split SemVer\n"},
      {"1.2.3.4", "version: failed to split SemVer\n"},
      {"", "version: failed to split SemVer\n"},
      {"1..2", "version: failed to parse SemVer: parsing \"\": invalid syntax\n"},
      {"1.x.2", "version: failed to parse SemVer: parsing \"x\": invalid syntax\n"},
      {"1.+2.3", "version: failed to parse SemVer: parsing \"\\+2\": invalid syntax\n"},
      {"0x1.2.3", "version: failed to parse SemVer: parsing \"0x1\": invalid syntax\n"},
      {"1_0.2.3", "version: failed to parse SemVer: parsing \"1_0\": invalid syntax\n"},
      {"1.65536.0", "version: failed to parse SemVer: parsing \"65536\": value out of range\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The statement runs in a child process, so an abort there leaves the loop free to go on.
    EXPECT_DEATH(internal::parseSemVerStr(c.text), c.message);
  }
}

}  // namespace
}  // namespace vorla::version
