// Runs the built staking-ledger over entity packages made by the built entity-packages, and
// checks the exit status, the log records on standard output, standard error and the file
// written.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/golden.h"
#include "testing/process.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using vorla::testing::Contents;
using vorla::testing::GateAction;
using vorla::testing::GatedOutcome;
using vorla::testing::Limits;
using vorla::testing::ModeOf;
using vorla::testing::Names;
using vorla::testing::NewFile;
using vorla::testing::Outcome;
using vorla::testing::SyscallStop;
using vorla::testing::Write;

// records splits the log output into lines with the time and the call site masked.
std::vector<std::string> records(const std::string& out) {
  // mask replaces the value of `key`, up to the next blank, with "*".
  auto mask = [](std::string& line, std::string_view key) {
    // A line without the key is left as it is. For "ts=12 level=warn" and the key "ts=", the value
    // starts at 3 and the blank is at 5, so two characters are replaced and the line reads "ts=*
    // level=warn". When no blank follows, find returns npos and replace stops at the end of the
    // line.
    if (size_t at = line.find(key); at != std::string::npos) {
      at += key.size();
      line.replace(at, line.find(' ', at) - at, "*");
    }
  };
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The time changes from run to run and the call site with edits to the source; with both
    // masked, the rest of a line can be compared whole.
    mask(line, "ts=");
    mask(line, " caller=");
    lines.push_back(line);
  }
  return lines;
}

// Builds a line in the form that records leaves it in, with the two masked values, so the result
// can only be compared with lines that went through records. The caller writes the quotation marks
// of the log format into `rest` itself.
std::string record(const std::string& level, const std::string& module, const std::string& rest) {
  return "ts=* level=" + level + " module=" + module + " caller=* " + rest;
}

std::string cmdError(const std::string& rest) {
  return record("error", "cmd/staking-ledger", rest);
}

constexpr const char* kFaucet = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

class StakingGenesisTest : public ::testing::Test {
 protected:
  // Only the out directory is made beforehand. It is kept apart from the packages so that its list
  // of names shows what a run left behind. The entities directory is left to each test, since some
  // need it to be missing.
  StakingGenesisTest() { std::filesystem::create_directories(dir_ + "/out"); }

  // generate writes `count` packages into the entities directory, with the generator's own
  // flags appended.
  void generate(int count, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--out",  entities_,     "--count", std::to_string(count),
                                     "--seed", "process-test"};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome o = vorla::testing::Run(ENTITY_PACKAGES_PATH, args);
    // An ASSERT here returns from generate only; the test that called it carries on and may report
    // further failures.
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(o.err, "");
  }

  Outcome stakingGenesis(std::vector<std::string> args, Limits limits = {}) {
    // The sub-command has to come before its flags. args is a copy, so the insertion does not
    // change the caller's list.
    args.insert(args.begin(), "staking_genesis");
    return vorla::testing::Run(STAKING_LEDGER_PATH, args, limits);
  }

  // defaultRun is the command over the entities directory into the output path.
  Outcome defaultRun(std::vector<std::string> extra = {}, Limits limits = {}) {
    std::vector<std::string> args = {"--staking.entities_dir", entities_, "--output-path", output_};
    // The extra arguments come last. Of a flag given twice the later value counts, as
    // WritesTheLedger shows, so a test could also replace one of the two paths this way.
    args.insert(args.end(), extra.begin(), extra.end());
    return stakingGenesis(args, limits);
  }

  // failing is the line after a package's error, naming the package as `shown`.
  std::string failing(const std::string& shown) const {
    // `shown` is put in as given: a test with an unprintable name must pass the whole path already
    // quoted and escaped. The entities directory in the suggested command is written plainly.
    return "failing package: " + shown + "; staking-ledger-check packages --staking.entities_dir " +
           entities_ + " lists every failing package\n";
  }

  // The order of these members matters: they are initialised in the order declared, and each path
  // is built from one above it. The directory object comes first and is therefore destroyed last.
  vorla::testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  const std::string entities_ = dir_ + "/entities";
  const std::string output_ = dir_ + "/out/staking_genesis.json";
};

TEST_F(StakingGenesisTest, WritesTheLedger) {
  generate(3);
  // The faucet amount 0x10 here and the 16 of the second run are the same number in two notations;
  // the two files must come out equal.
  const std::vector<std::string> extra = {"--staking.default_funding", "1000",
                                          "--staking.faucet.address",  kFaucet,
                                          "--staking.faucet.amount",   "0x10"};
  Outcome o = defaultRun(extra);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  const std::string got = Contents(output_);
  vorla::testing::ExpectGolden(VORLA_TESTDATA_DIR "/three_entities.json.golden", got);
  // Asserted first, since back() has no defined result on an empty string.
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back(), '\n');
  EXPECT_EQ(ModeOf(output_), 0644);
  // The output has to be alone in its directory: a temporary file left by the run would show up
  // here.
  EXPECT_THAT(Names(dir_ + "/out"), ElementsAre("staking_genesis.json"));

  // Positional arguments, a flag given twice and the flags' order change nothing.
  std::filesystem::remove(output_);
  // The first entities directory is one that the test does not make, and the second ends in a
  // slash. The run can only give the same ledger when the later value replaces the earlier one and
  // the slash makes no difference.
  std::vector<std::string> again = {"positional",
                                    "--output-path",
                                    output_,
                                    "--staking.faucet.address",
                                    kFaucet,
                                    "--staking.faucet.amount=16",
                                    "--staking.entities_dir",
                                    "elsewhere",
                                    "--staking.entities_dir",
                                    entities_ + "/",
                                    "arguments",
                                    "--staking.default_funding",
                                    "1000"};
  o = stakingGenesis(again);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Contents(output_), got);
}

TEST_F(StakingGenesisTest, DefaultsGiveEveryEntityItsSelfEscrow) {
  generate(2);
  // Umask 077 clears the group and other bits, so the file that has mode 0644 in the test above
  // comes out as 0600.
  Limits masked;
  masked.umask = 077;
  Outcome o = defaultRun({}, masked);
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string got = Contents(output_);
  // 10^10 tokens less 100 for each of the two entities, at 10^18 base units per token.
  EXPECT_THAT(got, ::testing::HasSubstr("\"total_supply\":\"10000000000000000000000000000\","
                                        "\"common_pool\":\"9999999800000000000000000000\""));
  // The entity's 100 tokens are all in escrow: its general balance is 0, and one share stands
  // against each base unit, 10^20 of both.
  EXPECT_THAT(got, ::testing::HasSubstr(
                       "{\"general\":{\"balance\":\"0\",\"nonce\":0},\"escrow\":{\"active\":{"
                       "\"balance\":\"100000000000000000000\",\"total_shares\":"
                       "\"100000000000000000000\"}"));
  EXPECT_EQ(ModeOf(output_), 0600);
}

TEST_F(StakingGenesisTest, DebugRecordsFollowNameOrder) {
  generate(3);
  Outcome o = defaultRun({"--log.level", "debug"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // Each record names the descriptor of its package, so the list below fixes both which packages
  // are loaded and in what order.
  auto loading = [&](const char* pkg) {
    return record("debug", "stakinggenesis",
                  "msg=\"loading entity directory\" dir=" + entities_ + "/" + pkg +
                      "/entity/entity_genesis.json");
  };
  EXPECT_THAT(records(o.out),
              ElementsAre(record("debug", "vorla-node", "msg=\"common initialization complete\""),
                          loading("entity-0000"), loading("entity-0001"), loading("entity-0002")));
}

TEST_F(StakingGenesisTest, EmptyDirectoryWithParameters) {
  std::filesystem::create_directories(entities_);
  Write(entities_ + "/consensus_params.json", "{}");
  // 0x10 tokens are 16 * 10^18 base units, and with no entity to fund the whole supply stays in
  // the common pool.
  Outcome o = defaultRun({"--staking.total_supply", "0x10"});
  ASSERT_EQ(o.status, 0) << o.err;
  // With no accounts the ledger member is absent rather than empty, while the commission rules and
  // the minimum delegation are written even though the parameters file gave neither.
  EXPECT_EQ(Contents(output_),
            "{\"params\":{\"commission_schedule_rules\":{},\"min_delegation\":\"0\"},"
            "\"total_supply\":\"16000000000000000000\",\"common_pool\":\"16000000000000000000\"}");
}

// Each row is a failure: its exit status is 1, and no output file is written.
TEST_F(StakingGenesisTest, Failures) {
  const std::string params = entities_ + "/consensus_params.json";
  // setUp is a function because the table is built in full before the loop starts: the packages of
  // a row must not be made until the loop has cleared those of the row before.
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::string> args;
    std::vector<std::string> records;
    std::string err;
  };
  auto withEntities = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--staking.entities_dir", entities_, "--output-path", output_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Errors with this message go to the log on standard output and leave standard error empty. The
  // insufficient balance row shows the sum: two entities at 100 of self-escrow and 1 of funding
  // need 2 * 101 = 202 tokens, one more than the supply of 201.
  const std::string failedCreate = "msg=\"failed to create a staking genesis file\" err=";
  // The rows with a bad faucet address fail at different points. AAAA decodes, but to 3 bytes,
  // which is no key. In AA*A the bad character is at offset 2. The 43 characters make ten full
  // groups of four, 40 characters, and the three left over lack their fill, so the error is placed
  // at 40.
  const Case kCases[] = {
      {"no flags",
       [] {},
       {},
       {cmdError("msg=\"must set output path for staking genesis file\"")},
       ""},
      {"no output path",
       [&] { generate(1); },
       {"--staking.entities_dir", entities_},
       {cmdError("msg=\"must set output path for staking genesis file\"")},
       ""},
      {"no entities directory",
       [] {},
       {"--output-path", output_},
       {cmdError("msg=\"must define an entities directory path\"")},
       ""},
      {"package without descriptor",
       [&] {
         generate(2);
         // The name sorts between entity-0000 and entity-0001, so a good package comes before it
         // and another after it.
         std::filesystem::create_directories(entities_ + "/entity-0000b");
       },
       withEntities({}),
       {},
       "Entity for \"entity-0000b\" does not exist\n" + failing(entities_ + "/entity-0000b")},
      {"blob altered",
       [&] {
         generate(3, {"--corrupt", "1"});
       },
       withEntities({}),
       {},
       "signed: signature verification failed\n" + failing(entities_ + "/entity-0001")},
      {"signed by another key",
       [&] {
         generate(3, {"--wrong-signer", "2"});
       },
       withEntities({}),
       {},
       "signature: public key mismatch\n" + failing(entities_ + "/entity-0002")},
      {"signed by the test entity",
       [&] {
         generate(3, {"--test-entity", "0"});
       },
       withEntities({}),
       {},
       "signed: signature verification failed\n" + failing(entities_ + "/entity-0000")},
      {"descriptor not JSON",
       [&] {
         generate(2);
         // The descriptor is one character long, so the input ends at column 2, where the error is
         // placed.
         Write(entities_ + "/entity-0001/entity/entity_genesis.json", "{");
       },
       withEntities({}),
       {},
       "json: syntax error at line 1, column 2: unexpected end of input; expected string "
       "literal\n" +
           failing(entities_ + "/entity-0001")},
      {"missing entities directory",
       [] {},
       withEntities({}),
       {record("error", "stakinggenesis",
               "msg=\"failed to load the entities directory\" err=\"open " + entities_ +
                   ": no such file or directory\" entities_dir=" + entities_)},
       "open " + entities_ + ": no such file or directory\n"},
      {"entities directory is a file",
       [&] { Write(dir_ + "/file", "x"); },
       {"--staking.entities_dir", dir_ + "/file", "--output-path", output_},
       {record("error", "stakinggenesis",
               "msg=\"failed to load the entities directory\" err=\"open " + dir_ +
                   "/file: not a directory\" entities_dir=" + dir_ + "/file")},
       "open " + dir_ + "/file: not a directory\n"},
      {"missing parameters",
       [&] {
         generate(1);
         // The package itself is good; only the parameters file beside it is gone. The error is
         // therefore one of building the ledger, without the line that names a failing package.
         std::filesystem::remove(params);
       },
       withEntities({}),
       {cmdError(failedCreate + "\"open " + params + ": no such file or directory\"")},
       ""},
      {"parameters elsewhere missing",
       [&] { generate(1); },
       withEntities({"--staking.consensus_params", dir_ + "/none.json"}),
       {cmdError(failedCreate + "\"open " + dir_ + "/none.json: no such file or directory\"")},
       ""},
      {"faucet address not a key",
       [&] { generate(1); },
       withEntities({"--staking.faucet.address", "AAAA"}),
       {record("error", "stakinggenesis",
               "msg=\"error loading faucet public key\" err=\"signature: malformed public key\""),
        cmdError(failedCreate + "\"signature: malformed public key\"")},
       ""},
      {"faucet address not Base64",
       [&] { generate(1); },
       withEntities({"--staking.faucet.address", "AA*A"}),
       {record("error", "stakinggenesis",
               "msg=\"error loading faucet public key\" err=\"illegal base64 data at input byte "
               "2\""),
        cmdError(failedCreate + "\"illegal base64 data at input byte 2\"")},
       ""},
      {"faucet address without its fill",
       [&] { generate(1); },
       withEntities({"--staking.faucet.address", std::string(43, 'A')}),
       {record("error", "stakinggenesis",
               "msg=\"error loading faucet public key\" err=\"illegal base64 data at input byte "
               "40\""),
        cmdError(failedCreate + "\"illegal base64 data at input byte 40\"")},
       ""},
      {"insufficient balance",
       [&] { generate(2); },
       withEntities({"--staking.total_supply", "201", "--staking.default_funding", "1"}),
       {cmdError(failedCreate + "\"insufficient balance\" needed=202000000000000000000 "
                                "available=201000000000000000000")},
       ""},
      {"negative total supply",
       [&] { generate(1); },
       withEntities({"--staking.total_supply", "-1"}),
       {cmdError(failedCreate + "\"invalid quantity\" flag=staking.total_supply")},
       ""},
      {"negative precision",
       [&] { generate(1); },
       withEntities({"--staking.precision_constant=-1000"}),
       {cmdError(failedCreate + "\"invalid quantity\" flag=staking.precision_constant")},
       ""},
      // Refused before the missing parameters file is looked for.
      {"negative self-escrow",
       [&] {
         generate(1);
         // Were the file read first, the row would end with a missing-file error and not with the
         // name of the flag.
         std::filesystem::remove(params);
       },
       withEntities({"--staking.default_self_escrow", "-100"}),
       {cmdError(failedCreate + "\"invalid quantity\" flag=staking.default_self_escrow")},
       ""},
      {"negative funding with a negative supply: the supply is named",
       [&] { generate(1); },
       withEntities({"--staking.default_funding", "-1", "--staking.total_supply", "-1"}),
       {cmdError(failedCreate + "\"invalid quantity\" flag=staking.total_supply")},
       ""},
      {"negative faucet amount",
       [&] { generate(1); },
       withEntities({"--staking.faucet.address", kFaucet, "--staking.faucet.amount", "-5"}),
       {cmdError(failedCreate + "\"invalid quantity\" flag=staking.faucet.amount")},
       ""},
      {"negative funding",
       [&] { generate(1); },
       withEntities({"--staking.default_funding", "-5"}),
       {cmdError(failedCreate + "\"invalid quantity\" flag=staking.default_funding")},
       ""},
      {"output directory missing",
       [&] { generate(1); },
       {"--staking.entities_dir", entities_, "--output-path", dir_ + "/none/out.json"},
       {cmdError("msg=\"failed to write staking genesis to json\" err=\"open " + dir_ +
                 "/none/out.json: no such file or directory\"")},
       ""},
      {"output is a directory",
       [&] { generate(1); },
       {"--staking.entities_dir", entities_, "--output-path", dir_ + "/out"},
       {cmdError("msg=\"failed to write staking genesis to json\" err=\"open " + dir_ +
                 "/out: is a directory\"")},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row starts without packages and without the plain file that one of the rows makes. The
    // out directory is not cleared, because each row expects to find it empty at its end.
    std::filesystem::remove_all(entities_);
    std::filesystem::remove(dir_ + "/file");
    c.setUp();
    Outcome o = stakingGenesis(c.args);
    EXPECT_EQ(o.status, 1);
    // The whole list is compared, so an additional record fails the row just as a missing one
    // does.
    EXPECT_EQ(records(o.out), c.records);
    EXPECT_EQ(o.err, c.err);
    EXPECT_THAT(Names(dir_ + "/out"), IsEmpty());
  }
}

// Unknown members of the consensus parameters are still ignored, but each is warned of, with
// the name it was probably meant to be when one is close.
TEST_F(StakingGenesisTest, UnknownConsensusParametersAreWarnedOf) {
  std::filesystem::create_directories(entities_);
  // Three names are unknown, two of them one letter short of a real one. max_rate_steps is spelt
  // right and has to survive among them.
  Write(entities_ + "/consensus_params.json",
        R"({"unknown_key":1,"debonding_intervl":2,"commission_schedule_rules":)"
        R"({"rate_change_intervl":1,"max_rate_steps":3}})");
  Outcome o = defaultRun();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string warn = "msg=\"consensus parameters: unknown member ignored\" member=";
  // The warnings follow the order of the file, and a nested member is named by its full path.
  // unknown_key is close to no real name, so its record has no did_you_mean.
  EXPECT_THAT(records(o.out),
              ElementsAre(record("warn", "cmd/staking-ledger", warn + "unknown_key"),
                          record("warn", "cmd/staking-ledger",
                                 warn + "debonding_intervl did_you_mean=debonding_interval"),
                          record("warn", "cmd/staking-ledger",
                                 warn + "commission_schedule_rules.rate_change_intervl "
                                        "did_you_mean=rate_change_interval")));
  const std::string ledger = Contents(output_);
  EXPECT_THAT(ledger, HasSubstr(R"("max_rate_steps":3)"));
  // The misspelt interval is not taken for the one it resembles: its value is dropped, and the
  // ledger has no debonding member of any kind.
  EXPECT_THAT(ledger, Not(HasSubstr("debonding")));

  // A build refused before the file is read warns of nothing; one that fails later warns first.
  o = defaultRun({"--staking.total_supply", "-1"});
  EXPECT_EQ(o.status, 1);
  // The negative supply is refused before the parameters file is read, so the error is the only
  // record.
  EXPECT_EQ(records(o.out).size(), 1u);
  o = defaultRun({"--staking.faucet.address", kFaucet, "--staking.faucet.amount", "20000000000"});
  EXPECT_EQ(o.status, 1);
  // Three warnings and then the error. The faucet asks for 2 * 10^10 tokens, twice the default
  // supply of 10^10. The count is asserted because the next line indexes the fourth record.
  ASSERT_EQ(records(o.out).size(), 4u);
  EXPECT_THAT(records(o.out)[3], HasSubstr("insufficient balance"));
}

// A number of any size is valid JSON: a consensus-parameters member that no parameter takes
// may hold one, and is ignored and warned of like any other.
TEST_F(StakingGenesisTest, AHugeNumberInAnUnknownParameterIsOnlyIgnored) {
  generate(1);
  // 1e400 is beyond the largest double, so converting it would overflow; the run has to get past
  // it without needing its value.
  Write(entities_ + "/consensus_params.json",
        R"({"min_delegation":"0","note_for_operators":1e400})");
  Outcome o = defaultRun();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_THAT(records(o.out),
              ElementsAre(record("warn", "cmd/staking-ledger",
                                 "msg=\"consensus parameters: unknown member ignored\" "
                                 "member=note_for_operators")));
}

// The ledger is the one without a faucet, as before, but the amount that funds nothing is
// warned of.
TEST_F(StakingGenesisTest, AFaucetAmountWithoutAnAddressIsWarnedOf) {
  generate(2);
  // This ledger, made without any faucet flag, is the reference for the runs below.
  Outcome o = defaultRun();
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string without = Contents(output_);
  // A negative amount is refused when it is converted, as the failure table shows. Without an
  // address it is only warned of, in the same words as the 5.
  for (const char* amount : {"5", "-1"}) {
    SCOPED_TRACE(amount);
    o = defaultRun({"--staking.faucet.amount", amount});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_THAT(records(o.out),
                ElementsAre(record("warn", "cmd/staking-ledger",
                                   "msg=\"faucet amount given without a faucet address: no faucet "
                                   "is funded\" amount=" +
                                       std::string(amount))));
    EXPECT_EQ(Contents(output_), without);
  }
  // Zero is an amount that funds nothing anyway, so no warning is expected, although the address
  // is missing here too.
  o = defaultRun({"--staking.faucet.amount", "0"});
  EXPECT_EQ(o.out, "");
  o = defaultRun({"--staking.faucet.amount", "5", "--staking.faucet.address", kFaucet});
  EXPECT_EQ(o.out, "");
}

TEST_F(StakingGenesisTest, NegativeAmountsThatAreNotUsedAreAccepted) {
  std::filesystem::create_directories(entities_);
  Write(entities_ + "/consensus_params.json", "{}");
  // Without a faucet and without entities, neither amount is converted.
  Outcome o = defaultRun({"--staking.faucet.amount", "-1", "--staking.default_funding", "-1",
                          "--staking.default_self_escrow", "-1"});
  // Refused amounts are reported in the log on standard output, so a failure here shows both
  // streams.
  EXPECT_EQ(o.status, 0) << o.out << o.err;
}

TEST_F(StakingGenesisTest, OneBadPackageAmongManyWritesNothing) {
  generate(20, {"--corrupt", "13"});
  // Gives the run a file that it has to leave alone when it fails.
  Write(output_, "old");
  Outcome o = defaultRun({"--log.level", "debug"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "signed: signature verification failed\n" + failing(entities_ + "/entity-0013"));
  // The packages after the failing one are not looked at.
  const std::vector<std::string> recs = records(o.out);
  // One record is from the common initialisation and 14 are from the packages 0000 to 0013. The
  // count is asserted before the last record is read.
  ASSERT_EQ(recs.size(), 1u + 14u);
  EXPECT_THAT(recs.back(), ::testing::HasSubstr("/entity-0013/entity/entity_genesis.json"));
  EXPECT_EQ(Contents(output_), "old");
}

// A package name that could drive the terminal reaches standard error escaped, as the packages
// check writes its name column; ordinary names stay as they are (the cases above).
TEST_F(StakingGenesisTest, PackageNamesInErrorsAreEscaped) {
  struct Case {
    std::string package;
    bool loop;  // the descriptor is a link to itself, else missing
    std::string err;
    std::string shown;  // the package as the line after the error names it
  } const kCases[] = {
      {"e\x1b[2J\x1b[31mX", false,
       R"(Entity for "e\x1b[2J\x1b[31mX" does not exist)"
       "\n",
       R"(e\x1b[2J\x1b[31mX")"},
      {"a\x9b\rb", true,
       "stat \"" + entities_ +
           R"(/a\x9b\rb/entity/entity_genesis.json": too many levels of symbolic links)"
           "\n",
       R"(a\x9b\rb")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    std::filesystem::remove_all(entities_);
    // Both odd names sort before entity-0000, so the run meets them ahead of the two good packages
    // and has to stop there.
    generate(2);
    const std::string descriptor = entities_ + "/" + c.package + "/entity/entity_genesis.json";
    std::filesystem::create_directories(entities_ + "/" + c.package + "/entity");
    if (c.loop) {
      // The link points to its own name in its own directory, so following it ends in the error
      // for too many links rather than in a missing file.
      ASSERT_EQ(::symlink("entity_genesis.json", descriptor.c_str()), 0);
    }
    Outcome o = defaultRun();
    EXPECT_EQ(o.status, 1);
    // The quotation marks enclose the whole path, so the opening one is added before the entities
    // directory, while `shown` brings the closing one.
    EXPECT_EQ(o.err, c.err + failing("\"" + entities_ + "/" + c.shown));
    EXPECT_THAT(Names(dir_ + "/out"), IsEmpty());
  }
}

TEST_F(StakingGenesisTest, ReplacesAnExistingOutput) {
  generate(1);
  // Any tail of this text that stayed behind in the output would show in the comparison with a
  // ledger written to a new path.
  Write(output_, std::string(10000, 'x'));
  // 0640 is not the mode that a new output gets in WritesTheLedger, so finding it afterwards shows
  // that the old file's mode is carried over.
  ASSERT_EQ(::chmod(output_.c_str(), 0640), 0);
  Outcome o = defaultRun();
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ModeOf(output_), 0640);
  // Written outside the out directory, whose names are checked at the end.
  const std::string fresh = dir_ + "/fresh.json";
  ASSERT_EQ(stakingGenesis({"--staking.entities_dir", entities_, "--output-path", fresh}).status,
            0);
  EXPECT_EQ(Contents(output_), Contents(fresh));
  EXPECT_THAT(Names(dir_ + "/out"), ElementsAre("staking_genesis.json"));
}

// The file-size limit stops the write at the first bytes, or part-way through a ledger written
// in many pieces.
TEST_F(StakingGenesisTest, AFailedWriteKeepsTheOldFile) {
  struct Case {
    int packages;
    // The largest size in bytes to which the run may bring a file. The 300000 of the second row
    // has to stay below the size of a ledger for 1000 packages, or the write would succeed.
    rlim_t limit;
  } const kCases[] = {{1, 100}, {1000, 300000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.packages);
    std::filesystem::remove_all(entities_);
    generate(c.packages);
    Write(output_, "old");
    ASSERT_EQ(::chmod(output_.c_str(), 0600), 0);
    Limits limits;
    // Going past this limit raises SIGXFSZ, which by default ends the process. The status and the
    // log record expected below therefore need a run that outlives the signal and sees the write
    // itself fail.
    limits.fileSize = c.limit;
    Outcome o = defaultRun({}, limits);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
    // The error names the output path given on the command line, not a temporary file.
    EXPECT_THAT(
        records(o.out),
        ElementsAre(cmdError("msg=\"failed to write staking genesis to json\" err=\"write " +
                             output_ + ": file too large\"")));
    // Content, mode and directory listing belong together: the failed run may neither touch the
    // old ledger nor leave a partial file beside it.
    EXPECT_EQ(Contents(output_), "old");
    EXPECT_EQ(ModeOf(output_), 0600);
    EXPECT_THAT(Names(dir_ + "/out"), ElementsAre("staking_genesis.json"));
  }
  // The same ledger is written in full without the limit.
  ASSERT_EQ(defaultRun().status, 0);
  // Confirms that the limit of 300000 bytes cut the ledger of the last row short and did not lie
  // beyond its end.
  EXPECT_GT(Contents(output_).size(), 300000u);
}

TEST_F(StakingGenesisTest, ALinkedOutputReplacesItsTarget) {
  generate(1);
  std::filesystem::create_directories(dir_ + "/real");
  Write(dir_ + "/real/ledger.json", "old");
  // A relative target is resolved from the directory of the link, so this one leads from out to
  // real.
  ASSERT_EQ(::symlink("../real/ledger.json", output_.c_str()), 0);
  Outcome o = defaultRun();
  ASSERT_EQ(o.status, 0) << o.err;
  // Renaming a new file onto the link's own path would put a plain file in its place. The link has
  // to survive and the new text has to arrive in its target.
  EXPECT_TRUE(std::filesystem::is_symlink(output_));
  EXPECT_EQ(Contents(dir_ + "/real/ledger.json").substr(0, 10), "{\"params\":");
  // Both directories are listed, so a temporary file left beside the link or beside its target
  // would be found.
  EXPECT_THAT(Names(dir_ + "/real"), ElementsAre("ledger.json"));
  EXPECT_THAT(Names(dir_ + "/out"), ElementsAre("staking_genesis.json"));
}

// The run on every processor and the run on one (taskset) give the same exit status, log
// records (but for their times), error text and file, wherever the failures are.
TEST_F(StakingGenesisTest, EveryProcessorCountGivesTheSameResult) {
  // In the row with two spoilt packages the higher number is given first; the run must still stop
  // at 41, the first in name order. Its log then has 1 + 42 = 43 records, for the initialisation
  // and the packages 0 to 41.
  struct Case {
    const char* name;
    int count;
    std::vector<std::string> spoil;
    int failingAt;  // -1: none
    std::string err;
  } const kCases[] = {
      {"none", 300, {}, -1, ""},
      // Maps this large are written on several threads.
      {"none, large", 1100, {}, -1, ""},
      {"first", 300, {"--corrupt", "0"}, 0, "signed: signature verification failed\n"},
      {"middle", 300, {"--wrong-signer", "150"}, 150, "signature: public key mismatch\n"},
      {"last", 300, {"--test-entity", "299"}, 299, "signed: signature verification failed\n"},
      {"two",
       300,
       {"--corrupt", "220", "--wrong-signer", "41"},
       41,
       "signature: public key mismatch\n"},
  };
  const std::string one = dir_ + "/out/one.json";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(entities_);
    generate(c.count, c.spoil);
    // Both files start with the same old text, so they must also agree when the runs fail and
    // write neither.
    Write(output_, "old");
    Write(one, "old");
    Outcome all = defaultRun({"--log.level", "debug"});
    // taskset -c 0 confines this run to processor 0. Its arguments are those of defaultRun but for
    // the output path, which must differ so that the two files can be compared.
    Outcome single =
        vorla::testing::Run("/usr/bin/taskset", {"-c", "0", STAKING_LEDGER_PATH, "staking_genesis",
                                                 "--staking.entities_dir", entities_,
                                                 "--output-path", one, "--log.level", "debug"});
    EXPECT_EQ(all.status, single.status);
    // The records are compared after masking, since the times of two runs differ; standard error
    // and the files are compared as they are.
    EXPECT_EQ(records(all.out), records(single.out));
    EXPECT_EQ(all.err, single.err);
    EXPECT_EQ(Contents(output_), Contents(one));

    EXPECT_EQ(all.status, c.failingAt < 0 ? 0 : 1);
    if (c.failingAt >= 0) {
      std::string index = std::to_string(c.failingAt);
      // Package names have four digits: 41 gets two zeros in front and becomes 0041. The index may
      // not be longer than four digits, or the subtraction would wrap.
      index.insert(0, 4 - index.size(), '0');
      EXPECT_EQ(all.err, c.err + failing(entities_ + "/entity-" + index));
    } else {
      EXPECT_EQ(all.err, "");
    }
    // The common initialisation's record, then one for each package up to the failing one.
    EXPECT_EQ(records(all.out).size(),
              1u + static_cast<size_t>(c.failingAt < 0 ? c.count : c.failingAt + 1));
    if (c.failingAt >= 0) {
      EXPECT_EQ(Contents(output_), "old");
    } else {
      EXPECT_NE(Contents(output_), "old");
    }
  }
}

TEST_F(StakingGenesisTest, AProgressLineOnATerminal) {
  generate(300);
  Limits terminal;
  // Standard error is a terminal for this run, which is what brings out the progress line. The
  // tests without this setting compare standard error exactly and expect no such line.
  terminal.errTerminal = true;
  Outcome o = defaultRun({}, terminal);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  // The carriage return goes back to the first column and ESC [K erases to the end of the line, so
  // each drawing takes the place of the one before.
  EXPECT_TRUE(o.err.starts_with("\r\x1b[Kverifying packages: 1/300")) << o.err;
  // The last package is drawn (with its rate when the run took long enough for one), then the
  // line is erased.
  const std::string lastLine = "\r\x1b[Kverifying packages: 300/300";
  // Searched from the end, because only what follows the final drawing matters here.
  const size_t last = o.err.rfind(lastLine);
  ASSERT_NE(last, std::string::npos) << o.err;
  // The rate and the time left are optional as a pair. After them nothing but the erasing sequence
  // may follow, so the terminal is left with an empty line.
  EXPECT_THAT(o.err.substr(last + lastLine.size()),
              ::testing::MatchesRegex("(, [0-9]+/s, [0-9:]+ left)?\r\x1b\\[K"));
  const std::string written = Contents(output_);

  // The line is gone before an error is written.
  std::filesystem::remove_all(entities_);
  generate(300, {"--corrupt", "200"});
  o = defaultRun({}, terminal);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("\r\x1b[Kverifying packages: 1/300")) << o.err;
  // The erasing sequence must stand directly before the message, or the error would be written
  // behind the remains of the progress line.
  EXPECT_TRUE(o.err.ends_with("\r\x1b[Ksigned: signature verification failed\n" +
                              failing(entities_ + "/entity-0200")))
      << o.err;
  // The output still holds the ledger of the first run, which the failed one has not replaced.
  EXPECT_EQ(Contents(output_), written);
}

// Killed at any point while it replaces an existing ledger, a run leaves the old ledger or the
// complete new one, never a part, and at most a hidden temporary file that names the output
// and holds the whole new ledger; no later run removes such a file, since it may be another
// run's, still being written. Each run is stopped at its point by a gate on its system calls,
// and killed there.
TEST_F(StakingGenesisTest, AKilledRunLeavesTheOldLedgerOrTheNew) {
  // Stopping a run at a system call needs permission to trace a child process. Where that is
  // denied the test is skipped, since it could not choose the moment of the kill.
  if (!vorla::testing::GateAvailable()) {
    GTEST_SKIP() << "this process may not trace its children";
  }
  // Some 290 kB of ledger: more than the writer's first piece.
  generate(700);
  const std::string made = dir_ + "/made.json";
  ASSERT_EQ(stakingGenesis({"--staking.entities_dir", entities_, "--output-path", made}).status, 0);
  const std::string newLedger = Contents(made);
  // Other funding gives a different ledger, which plays the old file in the runs below.
  ASSERT_EQ(stakingGenesis({"--staking.entities_dir", entities_, "--output-path", made,
                            "--staking.default_funding", "5"})
                .status,
            0);
  const std::string oldLedger = Contents(made);
  // The sizes must differ, because a failure below prints only a byte count, and that has to tell
  // the two ledgers apart.
  ASSERT_NE(oldLedger.size(), newLedger.size());
  std::filesystem::remove(made);

  const std::string out = dir_ + "/out";
  // The planted name follows the tool's own pattern for temporary files, so a run that tidied up
  // by pattern would remove it.
  const std::string theirs = out + "/.staking_genesis.json.tmp-theirs";
  Write(theirs, "another run's");
  const int64_t whole = static_cast<int64_t>(newLedger.size());
  const int64_t half = whole / 2;
  struct Point {
    const char* name;
    // at is true at the stop where the run is killed, `ledger` following the new file.
    std::function<bool(const SyscallStop&, const NewFile& ledger)> at;
    bool replaced;  // the output holds the new ledger afterwards, else the old one
    bool linked;    // a hidden temporary name holds the complete new ledger
  };
  // The first predicate counts here through its reference capture. The count belongs to a single
  // run, so the loop has to reset it for each point.
  int packagesOpened = 0;
  // Up to the sync a killed run leaves no name behind. After linkat the file has a hidden name and
  // is already complete, and after the rename the output is the new ledger and the hidden name is
  // gone. The order of write, sync, link and rename is what makes these outcomes hold.
  const Point kPoints[] = {
      {"while loading",
       [&](const SyscallStop& s, const NewFile&) {
         // A call can stop the run both on entry and on return, so counting on entry alone counts
         // each open once. The order of the tests matters too: the counter moves only when the
         // path is that of a descriptor.
         return !s.exiting && s.OpenedPath().ends_with("/entity_genesis.json") &&
                ++packagesOpened == 100;
       },
       false, false},
      {"temporary file made",
       [](const SyscallStop&, const NewFile& ledger) { return ledger.JustOpened(); }, false, false},
      {"first bytes written",
       [](const SyscallStop& s, const NewFile& ledger) {
         return ledger.IsWrite(s) && s.exiting && ledger.Writes() == 1;
       },
       false, false},
      {"half written",
       [&](const SyscallStop& s, const NewFile& ledger) {
         // Needs a ledger written in more than one piece: at least half of it must be written
         // while some is still to come.
         return ledger.IsWrite(s) && s.exiting && ledger.Written() >= half &&
                ledger.Written() < whole;
       },
       false, false},
      {"all written",
       [&](const SyscallStop& s, const NewFile& ledger) {
         return ledger.IsWrite(s) && s.exiting && ledger.Written() == whole;
       },
       false, false},
      {"made durable",
       [](const SyscallStop& s, const NewFile& ledger) { return ledger.IsSync(s) && s.exiting; },
       false, false},
      {"linked",
       [](const SyscallStop& s, const NewFile&) { return s.number == SYS_linkat && s.exiting; },
       false, true},
      {"renamed",
       [](const SyscallStop& s, const NewFile&) {
         // Which of the three calls is made depends on the C library and the platform. The run is
         // stopped at the return, when the rename has taken effect.
         return (s.number == SYS_rename || s.number == SYS_renameat || s.number == SYS_renameat2) &&
                s.exiting;
       },
       true, false},
  };
  for (const Point& p : kPoints) {
    SCOPED_TRACE(p.name);
    Write(output_, oldLedger);
    packagesOpened = 0;
    // A new follower for each point, since its counts of writes and bytes belong to one run.
    NewFile ledger(out);
    GatedOutcome o = vorla::testing::RunGated(
        STAKING_LEDGER_PATH,
        {"staking_genesis", "--staking.entities_dir", entities_, "--output-path", output_},
        [&](const SyscallStop& s) {
          // The follower has to see the stop before the predicate asks it, so that a write that
          // has just returned is already counted.
          ledger.See(s);
          return p.at(s, ledger) ? GateAction::Signal(SIGKILL) : GateAction::Pass();
        });
    // A run that missed its point would simply finish, and the expectations below would then say
    // nothing about a kill.
    ASSERT_TRUE(o.reached) << "exit status " << o.status << ": " << o.err;
    EXPECT_EQ(o.signal, SIGKILL);
    const std::string got = Contents(output_);
    // Compared as a boolean, so a failure prints a size and not some 290 kB of text.
    EXPECT_TRUE(got == (p.replaced ? newLedger : oldLedger)) << got.size() << " bytes";
    std::vector<std::string> names = Names(out);
    // The planted file and the output are expected, so they are taken out of the list; a name that
    // remains was left by the killed run.
    std::erase(names, ".staking_genesis.json.tmp-theirs");
    std::erase(names, "staking_genesis.json");
    if (p.linked) {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(names[0].starts_with(".staking_genesis.json.tmp-")) << names[0];
      EXPECT_TRUE(Contents(out + "/" + names[0]) == newLedger);
      // Removed by the test itself, since the tool leaves such files alone, and the next point
      // expects a directory without one.
      std::filesystem::remove(out + "/" + names[0]);
    } else {
      EXPECT_THAT(names, IsEmpty());
    }
  }

  // The temporary file of another run stays.
  EXPECT_EQ(Names(out),
            (std::vector<std::string>{".staking_genesis.json.tmp-theirs", "staking_genesis.json"}));
  // A complete run after all the killed ones still succeeds, replaces the output and leaves the
  // planted file as it was.
  ASSERT_EQ(defaultRun().status, 0);
  EXPECT_EQ(Contents(output_), newLedger);
  EXPECT_EQ(Contents(theirs), "another run's");
}

// The generator has no sub-commands, so neither its help nor its usage points to theirs.
TEST(EntityPackagesTest, HelpAndUsage) {
  Outcome help = vorla::testing::Run(ENTITY_PACKAGES_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  vorla::testing::ExpectGolden(VORLA_TESTDATA_DIR "/entity_packages_help.golden", help.out);
  EXPECT_THAT(help.out, Not(HasSubstr("[command]")));
  EXPECT_EQ(help.err, "");

  Outcome bad = vorla::testing::Run(ENTITY_PACKAGES_PATH, {"--bogus"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // The usage is cut out of the help text from "Usage:" to its end, so the error and the help have
  // to agree to the letter.
  EXPECT_EQ(bad.err,
            "Error: unknown flag: --bogus\n" + help.out.substr(help.out.find("Usage:")) + "\n");
}

}  // namespace
