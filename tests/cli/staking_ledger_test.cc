// Runs the built staking-ledger and checks its exit status, standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/golden.h"
#include "testing/process.h"

namespace {

using vorla::testing::Outcome;

// VORLA_TESTDATA_DIR has to expand to a string literal, because it is joined to "/" at compile
// time; testdata("root_help.golden") then gives that directory, a slash and the file name.
std::string testdata(const std::string& name) {
  std::string path = VORLA_TESTDATA_DIR "/";
  return path.append(name);
}

// The arguments leave out the program name, so an empty list stands for a bare `staking-ledger`.
// The exit status and both output streams come back together in one Outcome for the tests to
// compare.
Outcome run(const std::vector<std::string>& args) {
  return vorla::testing::Run(STAKING_LEDGER_PATH, args);
}

// Used only to label failures in the table-driven tests; the program itself is started from the
// separate argument list, so the text built here has no effect on a run.
std::string join(const std::vector<std::string>& args) {
  return vorla::testing::CommandLine("staking-ledger", args);
}

using vorla::testing::FlagError;
using vorla::testing::UsageOf;

// Help counts as success whichever way it is asked for: exit status 0, the text on standard output
// and nothing on standard error. A valid root flag with no command ends in the root help too, and
// `-h` placed before `staking_genesis` still selects that command's help.
TEST(StakingLedgerTest, Help) {
  struct Case {
    std::vector<std::string> args;
    const char* golden;
  } const kCases[] = {
      {{}, "root_help.golden"},
      {{"--help"}, "root_help.golden"},
      {{"-h"}, "root_help.golden"},
      {{"help"}, "root_help.golden"},
      {{"--log.level", "debug"}, "root_help.golden"},
      {{"staking_genesis", "--help"}, "staking_genesis_help.golden"},
      {{"staking_genesis", "-h"}, "staking_genesis_help.golden"},
      {{"-h", "staking_genesis"}, "staking_genesis_help.golden"},
      {{"help", "staking_genesis"}, "staking_genesis_help.golden"},
      {{"help", "help"}, "help_help.golden"},
  };
  for (const Case& c : kCases) {
    // The EXPECT checks below don't stop the loop, so one run can report several failing cases;
    // the trace tells which command line each failure belongs to.
    SCOPED_TRACE(join(c.args));
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, 0);
    vorla::testing::ExpectGolden(testdata(c.golden), o.out);
    EXPECT_EQ(o.err, "");
  }
}

TEST(StakingLedgerTest, Version) {
  Outcome o = run({"--version"});
  EXPECT_EQ(o.status, 0);
#ifdef VORLA_CONFIGURED_VERSION
  // The expected text is joined at compile time, so the macro must be a string literal and hold
  // the same version the program was built with.
  EXPECT_EQ(o.out, "staking-ledger version " VORLA_CONFIGURED_VERSION "\n");
#else
  EXPECT_EQ(o.out, "staking-ledger version 0.0-unset\n");
#endif
  EXPECT_EQ(o.err, "");
}

// Each case compares standard error as a whole, so the wording, the blank lines and the choice of
// usage text are all fixed by this table.
TEST(StakingLedgerTest, CommandLineErrors) {
  // Both usage texts are taken from the golden files the help test compares against, so a change
  // to a flag's help needs an update there and not here.
  const std::string rootUsage = UsageOf(vorla::testing::Contents(testdata("root_help.golden")));
  const std::string genesisUsage =
      UsageOf(vorla::testing::Contents(testdata("staking_genesis_help.golden")));
  // This text ends in a newline. The further "\n" added in the table therefore makes a blank line
  // before the "Run" hint, and another at the end. The `genesis` case gets no suggestion and has
  // neither.
  const std::string unknownCommand =
      "unknown command \"stakinggenesis\" for \"staking-ledger\"\n\n"
      "Did you mean this?\n\tstaking_genesis\n";
  // The message is the same wherever the flag stands, but the usage after it follows the command:
  // `--log.level=trace staking_genesis` is expected to show the usage of `staking_genesis`, not of
  // the root.
  const std::string badLevel =
      "invalid argument \"trace\" for \"--log.level\" flag: logging: invalid log level: 'trace'";
  // Exponent notation is refused as a syntax error. That differs from 9223372036854775808 in the
  // table, which is well formed but is 2^63, one more than a signed 64-bit integer can hold, and
  // so is out of range.
  const std::string badSupply =
      "invalid argument \"1e10\" for \"--staking.total_supply\" flag: parsing \"1e10\": invalid "
      "syntax";

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } const kCases[] = {
      {{"stakinggenesis"},
       "Error: " + unknownCommand + "\nRun 'staking-ledger --help' for usage.\n" + unknownCommand +
           "\n"},
      {{"genesis"},
       "Error: unknown command \"genesis\" for \"staking-ledger\"\n"
       "Run 'staking-ledger --help' for usage.\n"
       "unknown command \"genesis\" for \"staking-ledger\"\n"},
      {{"--log.level", "trace"}, FlagError(badLevel, rootUsage)},
      {{"--log.level=trace", "staking_genesis"}, FlagError(badLevel, genesisUsage)},
      {{"staking_genesis", "--log.level", "trace"}, FlagError(badLevel, genesisUsage)},
      {{"--log.level"}, FlagError("flag needs an argument: --log.level", rootUsage)},
      {{"--datadir", "/tmp/x"}, FlagError("unknown flag: --datadir", rootUsage)},
      {{"staking_genesis", "--datadir", "/tmp/x"},
       FlagError("unknown flag: --datadir", genesisUsage)},
      {{"--log.format", "json"}, FlagError("unknown flag: --log.format", rootUsage)},
      {{"staking_genesis", "--log.file=x"}, FlagError("unknown flag: --log.file", genesisUsage)},
      {{"staking_genesis", "--config", "x"}, FlagError("unknown flag: --config", genesisUsage)},
      {{"staking_genesis", "-v"}, FlagError("unknown shorthand flag: 'v' in -v", genesisUsage)},
      {{"staking_genesis", "--version"}, FlagError("unknown flag: --version", genesisUsage)},
      {{"--staking.total_supply", "5"},
       FlagError("unknown flag: --staking.total_supply", rootUsage)},
      {{"staking_genesis", "--staking.total_supply", "1e10"}, FlagError(badSupply, genesisUsage)},
      {{"staking_genesis", "--staking.default_funding=9223372036854775808"},
       FlagError("invalid argument \"9223372036854775808\" for \"--staking.default_funding\" "
                 "flag: parsing \"9223372036854775808\": value out of range",
                 genesisUsage)},
      {{"staking_genesis", "--output-path"},
       FlagError("flag needs an argument: --output-path", genesisUsage)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(join(c.args));
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, 1);
    // Errors and the usage that goes with them belong on standard error, so a caller that captures
    // standard output gets nothing from a failed parse.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

// Accepted values are shown by a successful parse: with --help the command shows its help
// instead of running.
TEST(StakingLedgerTest, AcceptedFlagValues) {
  const std::string genesisHelp = vorla::testing::Contents(testdata("staking_genesis_help.golden"));
  // Integers may carry a base prefix or underscores: 0x10 is 16, 0b11 is 3, 0o17 is 15. `-5` after
  // a flag is taken as its value and not as another flag, an empty address is accepted, and log
  // levels match in any letter case. A flag of `staking_genesis` may also come before the command
  // name.
  const std::vector<std::vector<std::string>> kCases = {
      {"--log.level", "debug", "staking_genesis", "--help"},
      {"--log.level", "Debug", "staking_genesis", "--help"},
      {"--log.level=DEBUG", "staking_genesis", "--help"},
      {"staking_genesis", "--log.level", "info", "--help"},
      {"staking_genesis", "--help", "--log.level=Warn"},
      {"staking_genesis", "--log.level", "ERROR", "-h"},
      {"staking_genesis", "--staking.total_supply", "0x10", "-h"},
      {"--staking.total_supply", "0x10", "staking_genesis", "-h"},
      {"staking_genesis", "--staking.precision_constant=1_000_000", "--staking.faucet.amount", "-5",
       "--staking.default_self_escrow=0b11", "--staking.default_funding", "0o17", "-h"},
      {"staking_genesis", "--output-path", "out.json", "--staking.entities_dir=dir",
       "--staking.faucet.address", "", "--staking.consensus_params", "p.json", "-h"},
      {"staking_genesis", "positional", "arguments", "-h"},
  };
  for (const auto& args : kCases) {
    SCOPED_TRACE(join(args));
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    // The help must equal the golden text whatever values were given, so parsed values must not
    // show up in it, for instance as changed defaults.
    EXPECT_EQ(o.out, genesisHelp);
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace
