/*
 * Checks the coded-error registry through its public functions. A global environment registers
 * ErrUnknown and four local definitions before the tests run, and the tests share that one
 * registry. The death tests provoke the aborts, the others look entries up and compare texts.
 */
#include "common/errors/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vorla::errors {
namespace {

constexpr Def kInvalidArgument{"registry: invalid argument", "registry", 1};
constexpr Def kBadCapabilities{"registry: bad capabilities.TEE.Hardware", "registry", 7};
constexpr Def kNoSuchEntity{"registry: no such entity", "registry", 9};
constexpr Def kStakingOne{"staking: invalid argument", "staking", 1};

// The errors are registered once per process, as start-up would.
class CodedErrors : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterErrors();
    for (const Def* d : {&kInvalidArgument, &kBadCapabilities, &kNoSuchEntity, &kStakingOne}) {
      EXPECT_EQ(New(*d), Error(*d));
    }
  }
};
// GoogleTest takes ownership of the environment, and this initialiser runs before the tests are
// started, so SetUp comes ahead of them.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new CodedErrors);

// exactly matches a death message that is `msg` and its line feed, nothing else.
::testing::Matcher<const std::string&> exactly(const std::string& msg) {
  // Eq compares the whole captured stderr, where a plain string would be searched for as a regular
  // expression.
  return ::testing::Eq(msg + "\n");
}

TEST(CodedErrorsDeathTest, ClashesAbort) {
  static constexpr Def kZero{"registry: zero", "registry", 0};
  // Shares module and code with kBadCapabilities but not the text, which shows that the key
  // decides a clash.
  static constexpr Def kSameKey{"registry: another text", "registry", 7};
  EXPECT_DEATH((void)New(kZero), exactly("error: code cannot be zero"));
  EXPECT_DEATH((void)New(kBadCapabilities), exactly("error: already registered: registry-7"));
  EXPECT_DEATH((void)New(kSameKey), exactly("error: already registered: registry-7"));
  EXPECT_DEATH(RegisterErrors(), exactly("error: already registered: unknown-1"));
}

TEST(CodedErrorsTest, LookUpByModuleAndCode) {
  struct Case {
    const char* module;
    uint32_t code;
    const Def* want;  // null: not registered
  };
  // Code 1 appears under several modules and gives a different error for each. Matching is
  // case-sensitive, and {"registry-9", 0} becomes the key registry-9-0, which misses the entry
  // registry-9.
  const Case kCases[] = {
      {"registry", 1, &kInvalidArgument}, {"staking", 1, &kStakingOne},
      {"registry", 9, &kNoSuchEntity},    {"unknown", 1, &ErrUnknown},
      {"registry", 2, nullptr},           {"Registry", 9, nullptr},
      {"registry-9", 0, nullptr},         {"", 1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.code));
    const std::optional<Error> got = FromCode(c.module, c.code);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    // Stops the test before *got is read from an empty optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(Is(*got, *c.want));
  }
}

TEST(CodedErrorsTest, TextIsTheMessageAlone) {
  EXPECT_EQ(Error(kNoSuchEntity).Message(), "registry: no such entity");
  EXPECT_EQ(FromCode("unknown", 1)->Message(), "unknown error");
  EXPECT_EQ(Wrap(kNoSuchEntity, "lookup").Message(), "lookup: registry: no such entity");
}

}  // namespace
}  // namespace vorla::errors
