/*
 * Checks the flag sets against literal tables, then checks how they act together with the
 * configuration registry and Init. The sets and the registry are shared by the whole process, so
 * the fixture registers the flags once and the tests that change a flag or a binding put it back
 * before they end. The abort paths run in child processes, because they need a state in which
 * nothing has been registered yet. The last test runs Init on the untouched defaults and so relies
 * on that restoring.
 */
#include "vorla-node/cmd/common/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/logging/logging.h"
#include "platform/config/config.h"
#include "testing/files.h"
#include "testing/matchers.h"
#include "vorla-node/cmd/common/common.h"

namespace vorla::cmdcommon {
namespace {

using errors::HasError;
using errors::IsOk;

// Registration happens once per process, as at start-up.
class FlagsTest : public ::testing::Test {
 protected:
  // GoogleTest calls this again for each round of a repeated run in the same process, and a second
  // RegisterFlags would abort. The static flag keeps it to one call.
  static void SetUpTestSuite() {
    static bool once = false;
    if (!once) {
      once = true;
      RegisterFlags();
    }
  }
};

// Keeps the order in which Flags() yields the flags, so a comparison with a literal list checks
// order as well as content.
std::vector<std::string> namesOf(const cli::FlagSet& fs) {
  std::vector<std::string> out;
  for (const auto& f : fs.Flags()) {
    out.push_back(f->Name());
  }
  return out;
}

TEST(FlagsDeathTest, RegistrationRunsOnceAndComesFirst) {
  // A fresh process for each statement, whatever ran before in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test binary again for just this test, so the fixture's
  // registration has not happened in the child and the accessor must abort.
  EXPECT_DEATH(VerboseFlags(), "common: flag sets used before RegisterFlags");
  EXPECT_DEATH(RootFlags(), "common: flag sets used before RegisterFlags");
  // Both calls share one child: the first registers normally and the second finds the registered
  // mark set.
  EXPECT_DEATH(
      {
        RegisterFlags();
        RegisterFlags();
      },
      "common: flag sets registered twice");
}

// Compares each flag's visible properties with literals, then sets the flag and reads its key
// back, which shows that the registry follows the flag object and does not hold a copy of the
// default.
TEST_F(FlagsTest, SharedAndCommonFlags) {
  struct Case {
    std::function<cli::FlagSet&()> set;
    const char* name;
    // 0 means the flag has no one-letter form.
    char shorthand;
    const char* type;
    // The default in text form, compared both with the flag's DefValue and with what the registry
    // returns for the key, so a bool appears as "false" and an int as "0".
    const char* def;
    const char* usage;
    bool hidden;
    const char* other;  // a value the flag accepts, other than the default
  };
  // The signer ledger index is tried with 4294967295, the largest uint32, so a signed 32-bit value
  // could not pass.
  const Case cases[] = {
      {VerboseFlags, "verbose", 'v', "bool", "false", "verbose output", false, "true"},
      {ForceFlags, "force", 0, "bool", "false", "force", false, "true"},
      {RetriesFlags, "retries", 0, "int", "0", "retries (-1 = forever)", false, "-1"},
      {ConsensusValidatorFlag, "consensus.validator", 0, "bool", "false",
       "node is a consensus validator", false, "true"},
      {DebugTestEntityFlags, "debug.test_entity", 0, "bool", "false",
       "use the test entity (UNSAFE)", true, "true"},
      {SignerFlags, "signer", 's', "string", "file", "signer backend [file, ledger]", false,
       "ledger"},
      {SignerFlags, "signer.dir", 0, "string", "",
       "path to directory containing the entity files. If file signer backend is being used, "
       "the directory must also contain the private key. If blank, defaults to the working "
       "directory.",
       false, "/keys"},
      {SignerFlags, "signer.ledger.address", 0, "string", "",
       "Ledger signer: select Ledger device based on this specified address. If blank, any "
       "available Ledger device will be connected to.",
       false, "addr"},
      {SignerFlags, "signer.ledger.index", 0, "uint32", "0",
       "Ledger signer: address index used to derive address on Ledger device", false, "4294967295"},
      {GenesisFileFlags, "genesis.file", 'g', "string", "genesis.json", "path to genesis file",
       false, "g.json"},
      {DebugDontBlameVorlaFlag, "debug.dont_blame_vorla", 0, "bool", "false",
       "Enable debug/unsafe/insecure options", true, "true"},
      {DryRunFlag, "dry_run", 'n', "bool", "false",
       "don't actually do anything, just show what will be done", false, "true"},
      {RootFlags, "config", 0, "string", "", "config file", false, "vorla.yml"},
      {RootFlags, "datadir", 0, "string", "", "data directory", false, "/srv/node"},
      {RootFlags, "log.file", 0, "string", "", "log file", false, "node.log"},
      {RootFlags, "log.format", 0, "[logfmt,JSON]", "logfmt", "log format", false, "JSON"},
      {RootFlags, "log.level", 0, "[DEBUG,INFO,WARN,ERROR]", "WARN", "log level", false, "ERROR"},
      {RootFlags, "debug.allow_test_keys", 0, "bool", "false", "Allow test keys (UNSAFE)", true,
       "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Flag* f = c.set().Lookup(c.name);
    // Ends the test on a missing flag, since the checks below dereference the pointer.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Shorthand(), c.shorthand);
    EXPECT_EQ(f->Get().Type(), c.type);
    EXPECT_EQ(f->DefValue(), c.def);
    EXPECT_EQ(f->Usage(), c.usage);
    EXPECT_EQ(f->Hidden(), c.hidden);

    // The key reads as the default, and follows the flag itself.
    ASSERT_TRUE(config::Global().IsBound(c.name));
    EXPECT_EQ(config::GetString(c.name), c.def);
    ASSERT_THAT(f->Set(c.other), IsOk());
    EXPECT_EQ(config::GetString(c.name), c.other);
    // Goes back to the default because the flag outlives this test. A datadir or log.file left at
    // its other value would change what InitWithTheDefaults sees.
    ASSERT_THAT(f->Set(c.def), IsOk());
    EXPECT_EQ(config::GetString(c.name), c.def);
  }
}

// Order matters for the sets with several flags: RootFlags must list its own config and datadir
// first, then the added sets in the order RegisterFlags adds them.
TEST_F(FlagsTest, SetsHoldTheirFlagsInOrder) {
  struct Case {
    const char* name;
    std::function<cli::FlagSet&()> set;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"VerboseFlags", VerboseFlags, {"verbose"}},
      {"ForceFlags", ForceFlags, {"force"}},
      {"RetriesFlags", RetriesFlags, {"retries"}},
      {"ConsensusValidatorFlag", ConsensusValidatorFlag, {"consensus.validator"}},
      {"DebugTestEntityFlags", DebugTestEntityFlags, {"debug.test_entity"}},
      {"SignerFlags",
       SignerFlags,
       {"signer", "signer.dir", "signer.ledger.address", "signer.ledger.index"}},
      {"GenesisFileFlags", GenesisFileFlags, {"genesis.file"}},
      {"DebugDontBlameVorlaFlag", DebugDontBlameVorlaFlag, {"debug.dont_blame_vorla"}},
      {"DryRunFlag", DryRunFlag, {"dry_run"}},
      {"RootFlags",
       RootFlags,
       {"config", "datadir", "log.file", "log.format", "log.level", "debug.allow_test_keys",
        "debug.dont_blame_vorla"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(namesOf(c.set()), c.flags);
  }
  // RootFlags shares the flag itself, so attaching it sets what the registry reads.
  EXPECT_EQ(RootFlags().Lookup(kCfgDebugDontBlameVorla),
            DebugDontBlameVorlaFlag().Lookup(kCfgDebugDontBlameVorla));
}

// Binds a second flag under the same key, as a tool with its own log.level default would, and
// checks that the key reads INFO while the common flag still says WARN.
TEST_F(FlagsTest, LaterBindingOfLogLevelReplacesTheCommonOne) {
  EXPECT_EQ(config::GetString(kCfgLogLevel), "WARN");
  cli::FlagSet tool;
  tool.Var(logging::Level(logging::Level::kInfo), kCfgLogLevel, "log level");
  config::BindFlagSet(tool);
  EXPECT_EQ(config::GetString(kCfgLogLevel), "INFO");
  // The common flag is unchanged; only the key moved.
  EXPECT_EQ(RootFlags().Lookup(kCfgLogLevel)->Get().String(), "WARN");
  // Binding the common flags once more moves log.level back to the WARN flag. Without this, the
  // "dropped" record in InitWithTheDefaults would be logged at INFO.
  cli::FlagSet restore;
  restore.AddFlagSet(RootFlags());
  config::BindFlagSet(restore);
}

TEST_F(FlagsTest, InitWithTheDefaults) {
  // No data directory: nothing is made in the working directory. Records go to standard
  // output in logfmt at WARN, so the closing debug record of Init does not appear.
  testing::TempDir tmp;
  const std::string& tmpl = tmp.path();
  // The working directory belongs to the process, so it is saved here and restored before the
  // checks and before the temporary directory goes away.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmpl);
  // Clears an earlier initialisation in this process, since the first Init below has to succeed.
  internal::ResetForTest();
  ::testing::internal::CaptureStdout();
  // The results are only stored here and checked after output capture has ended and the directory
  // is restored, so a failed check cannot leave either one changed for later tests.
  Status first = Init();
  Status second = Init();
  logging::Logger probe = logging::GetLogger("probe");
  probe.Info("dropped");
  probe.Warn("kept");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::filesystem::current_path(cwd);
  EXPECT_THAT(first, IsOk());
  EXPECT_THAT(second, HasError(logging::ErrAlreadyInitialized));
  // MatchesRegex has to match the whole text, so this also proves that the info record and Init's
  // own debug record were not written.
  EXPECT_THAT(out, ::testing::MatchesRegex("level=warn module=probe caller=flags_test.cc:[0-9]+ "
                                           "ts=[^ ]+ msg=kept\n"));
  EXPECT_TRUE(std::filesystem::is_empty(tmpl));
  internal::ResetForTest();
}

}  // namespace
}  // namespace vorla::cmdcommon
