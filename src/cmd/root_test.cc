/*
 * Checks start-up registration through its results: the flags that the root and staking_genesis
 * commands carry, the defaults the configuration registry returns, and the exit status and message
 * of a failure. The root and the registry are process-wide, so startUp registers once and the
 * tests share the outcome. What rebinds a key or ends the process runs inside EXPECT_EXIT, in a
 * child process, and leaves that shared state alone.
 */
#include "cmd/root.h"

#include <gtest/gtest.h>

#include "common/version/version.h"
#include "platform/config/config.h"

namespace vorla::cmd {
namespace {

// startUp runs the registrations as the program entry does, after binding an earlier
// `log.level` (default WARN) as the common flag sets do.
void startUp() {
  // GoogleTest runs suites named *DeathTest first, and a filter may pick a single test, so each
  // test that needs the registrations calls startUp and the first call does the work.
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  static cli::FlagSet common("common");
  // WARN differs from the root flag's INFO, so reading INFO later proves that the second binding
  // won.
  common.Var(logging::Level(logging::Level::kWarn), "log.level", "log level");
  config::BindFlagSet(common);
  version::Init();
  InitRoot();
  RegisterRootFlags();
}

// The names are not sorted, so the expected lists check the order of the flags too.
std::vector<std::string> names(const cli::FlagSet& fs) {
  std::vector<std::string> out;
  for (const auto& f : fs.Flags()) {
    out.push_back(f->Name());
  }
  return out;
}

TEST(RootTest, RootLevelReplacesEarlierBinding) {
  startUp();
  EXPECT_EQ(config::GetString("log.level"), "INFO");
  EXPECT_EQ(names(internal::rootCmd().PersistentFlags()), std::vector<std::string>{"log.level"});
  EXPECT_EQ(internal::rootCmd().Version(), "0.0-unset");
  EXPECT_FALSE(internal::rootCmd().Runnable());
}

TEST(RootTest, StakingGenesisFlagsAreBoundWithDefaults) {
  startUp();
  std::vector<cli::Command*> subs = internal::rootCmd().Commands();
  auto it = std::find_if(subs.begin(), subs.end(),
                         [](const cli::Command* c) { return c->Name() == "staking_genesis"; });
  ASSERT_NE(it, subs.end());
  EXPECT_TRUE((*it)->Runnable());
  EXPECT_EQ(names((*it)->Flags()),
            (std::vector<std::string>{
                "help", "staking.faucet.amount", "staking.faucet.address", "staking.total_supply",
                "staking.precision_constant", "staking.entities_dir", "staking.consensus_params",
                "staking.default_funding", "staking.default_self_escrow", "output-path"}));
  EXPECT_EQ(config::GetInt64("staking.faucet.amount"), 0);
  EXPECT_EQ(config::GetString("staking.faucet.address"), "");
  EXPECT_EQ(config::GetInt64("staking.total_supply"), 10'000'000'000);
  EXPECT_EQ(config::GetInt64("staking.precision_constant"), 1'000'000'000'000'000'000);
  EXPECT_EQ(config::GetString("staking.entities_dir"), "");
  EXPECT_EQ(config::GetString("staking.consensus_params"), "");
  EXPECT_EQ(config::GetInt64("staking.default_funding"), 0);
  EXPECT_EQ(config::GetInt64("staking.default_self_escrow"), 100);
  EXPECT_EQ(config::GetString("output-path"), "");
}

// The level is bound as a plain string flag, which takes "trace"; the refusal then comes from the
// check in Execute.
TEST(RootDeathTest, LevelPreCheckEndsTheProcess) {
  startUp();
  EXPECT_EXIT(
      {
        cli::FlagSet bad("bad");
        bad.String("log.level", "trace", "");
        config::BindFlagSet(bad);
        Execute({});
      },
      testing::ExitedWithCode(1),
      "^root: failed to set log level: logging: invalid log level: 'trace'\n$");
}

TEST(RootDeathTest, EarlyLogAndExitPrintsTheErrorText) {
  EXPECT_EXIT(EarlyLogAndExit(errors::New("common/Mkdir: path 'x' is not a directory")),
              testing::ExitedWithCode(1), "^common/Mkdir: path 'x' is not a directory\n$");
}

}  // namespace
}  // namespace vorla::cmd
