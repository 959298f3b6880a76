// Runs the built staking-ledger-check: its command line, and the staking check over ledgers that
// the built staking-ledger writes for packages made by the built entity-packages, as written
// and as edited by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "testing/files.h"
#include "testing/golden.h"
#include "testing/process.h"

namespace {

using ::testing::MatchesRegex;
using vorla::testing::Contents;
using vorla::testing::FlagError;
using vorla::testing::Outcome;
using vorla::testing::UsageOf;

// Forty-four characters with one pad sign are the Base64 text of 32 bytes, so this key is as long
// as the keys that keysOfLedger cuts out of a ledger.
constexpr const char* kFaucet = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
// Stands in front of both plain strings and regular expressions in the expected errors below; it
// holds no character that a regular expression treats specially, so it needs no escaping there.
constexpr const char* kFailed = "staking: sanity check failed: ";

// Runs the binary whose path the build passes in, so the expectations below are on the exit
// status, standard output and standard error of a real process.
Outcome check(const std::vector<std::string>& args) {
  return vorla::testing::Run(STAKING_LEDGER_CHECK_PATH, args);
}

std::string testdata(const std::string& name) {
  // The macro has to expand to a string literal, since it is joined to the "/" at compile time.
  std::string path = VORLA_TESTDATA_DIR "/";
  return path.append(name);
}

// The text goes to SCOPED_TRACE in the table tests, so that a failure in a loop names the command
// line it belongs to.
std::string join(const std::vector<std::string>& args) {
  return vorla::testing::CommandLine("staking-ledger-check", args);
}

// hexOf is the printed form of the key whose Base64 text is `text`.
std::string hexOf(const std::string& text) {
  // A function that returns a value cannot use the ASSERT macros, so a bad text is recorded by
  // EXPECT_TRUE and the return line has to keep from reading the missing bytes. The caller goes on
  // with an empty string in a test that has already failed.
  auto bytes = vorla::encoding::Base64Decode(text);
  EXPECT_TRUE(bytes.ok()) << text;
  return bytes.ok() ? vorla::encoding::HexEncode(*bytes) : "";
}

// replaceFirst replaces the first `from` in `s` with `to`; `from` must be there.
std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
  // EXPECT_NE records a missing text but does not return, and string::replace throws when its
  // position is npos, so the last line tests again and hands the text back unedited.
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// keysOfLedger are the ledger's key texts in the order written.
std::vector<std::string> keysOfLedger(const std::string& doc) {
  std::vector<std::string> keys;
  size_t at = doc.find("\"ledger\":{");
  // The leading quotation mark keeps this from matching inside "debonding_delegations". Without a
  // delegations member the result is npos, and then every account found counts.
  const size_t end = doc.find("\"delegations\":");
  // The match starts at the quotation mark that closes a key, because an account object opens with
  // its general member. Searching from at + 1 steps past the last match, and the bound keeps the
  // loop from running into the members after the ledger.
  while ((at = doc.find("\":{\"general\"", at + 1)) != std::string::npos && at < end) {
    // A 32-byte key is 44 characters of Base64: with the closing mark at offset 60, the key is
    // taken from offsets 16 to 59.
    keys.push_back(doc.substr(at - 44, 44));
  }
  return keys;
}

// Asking for help by flag, by the help command or by giving no command at all must print the same
// golden text for the same subject, with exit status 0. The row with WARN and 0x10 also shows that
// other valid flags beside -h do not get in its way.
TEST(StakingCheckCliTest, Help) {
  struct Case {
    std::vector<std::string> args;
    const char* golden;
  } const kCases[] = {
      {{}, "root_help.golden"},
      {{"--help"}, "root_help.golden"},
      {{"-h"}, "root_help.golden"},
      {{"help"}, "root_help.golden"},
      {{"--log.level", "debug"}, "root_help.golden"},
      {{"staking", "--help"}, "staking_help.golden"},
      {{"staking", "-h", "--log.level", "WARN", "--epoch", "0x10"}, "staking_help.golden"},
      {{"help", "staking"}, "staking_help.golden"},
      {{"packages", "--help"}, "packages_help.golden"},
      {{"help", "packages"}, "packages_help.golden"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(join(c.args));
    Outcome o = check(c.args);
    EXPECT_EQ(o.status, 0);
    vorla::testing::ExpectGolden(testdata(c.golden), o.out);
    EXPECT_EQ(o.err, "");
  }
  Outcome o = check({"--version"});
  EXPECT_EQ(o.status, 0);
  // The whole text is compared, so a binary built with another version string fails here.
  EXPECT_EQ(o.out, "staking-ledger-check version 0.0-unset\n");
}

TEST(StakingCheckCliTest, CommandLineErrors) {
  // The usage part of the expected errors is cut from the golden help files, so a change to the
  // flags is made in the goldens alone and this table follows.
  const std::string rootHelp = Contents(testdata("root_help.golden"));
  const std::string stakingHelp = Contents(testdata("staking_help.golden"));
  const std::string rootUsage = UsageOf(rootHelp);
  const std::string stakingUsage = UsageOf(stakingHelp);
  const std::string packagesUsage = UsageOf(Contents(testdata("packages_help.golden")));
  // The tool prints this message twice, once after "Error: " and once at the end, each time with
  // its suggestion. A name one letter short of a command gets the suggestion; staking_genesis,
  // further away, gets the plain message.
  const std::string unknown =
      "unknown command \"stakin\" for \"staking-ledger-check\"\n\nDid you mean this?\n\tstaking\n";
  const std::string badLevel =
      "invalid argument \"trace\" for \"--log.level\" flag: logging: invalid log level: 'trace'";
  // The two epoch rows mark the edges of an unsigned 64-bit number: -1 is refused as syntax, and
  // 18446744073709551616 is 2^64, one more than the largest value. A flag error is followed by the
  // usage of the sub-command when one was recognised before the mistake, else by the root's. A
  // missing required flag gets a single line and no usage.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } const kCases[] = {
      {{"stakin"},
       "Error: " + unknown + "\nRun 'staking-ledger-check --help' for usage.\n" + unknown + "\n"},
      {{"staking_genesis"},
       "Error: unknown command \"staking_genesis\" for \"staking-ledger-check\"\n"
       "Run 'staking-ledger-check --help' for usage.\n"
       "unknown command \"staking_genesis\" for \"staking-ledger-check\"\n"},
      {{"--log.level", "trace"}, FlagError(badLevel, rootUsage)},
      {{"staking", "--log.level=trace"}, FlagError(badLevel, stakingUsage)},
      {{"--genesis", "x"}, FlagError("unknown flag: --genesis", rootUsage)},
      {{"staking", "--output-path", "x"}, FlagError("unknown flag: --output-path", stakingUsage)},
      {{"staking", "--genesis"}, FlagError("flag needs an argument: --genesis", stakingUsage)},
      {{"staking", "--epoch", "-1"},
       FlagError("invalid argument \"-1\" for \"--epoch\" flag: parsing \"-1\": invalid syntax",
                 stakingUsage)},
      {{"staking", "--epoch=18446744073709551616"},
       FlagError("invalid argument \"18446744073709551616\" for \"--epoch\" flag: parsing "
                 "\"18446744073709551616\": value out of range",
                 stakingUsage)},
      {{"staking"}, "must set a staking genesis file with --genesis\n"},
      {{"packages", "--genesis", "x"}, FlagError("unknown flag: --genesis", packagesUsage)},
      {{"packages", "--staking.entities_dir"},
       FlagError("flag needs an argument: --staking.entities_dir", packagesUsage)},
      {{"packages"}, "must set an entities directory with --staking.entities_dir\n"},
      {{"packages", "--staking.entities_dir", "/nonexistent/entities"},
       "open /nonexistent/entities: no such file or directory\n"},
      // No check takes positional arguments: one would be dropped without a word.
      {{"staking", "--genesis", "good.json", "bad.json"},
       FlagError("unexpected argument \"bad.json\"", stakingUsage)},
      {{"staking", "--genesis", "good.json", "--", "--epoch", "1"},
       FlagError("unexpected argument \"--epoch\" after \"--\"", stakingUsage)},
      {{"packages", "true", "--staking.entities_dir", "d"},
       FlagError("unexpected argument \"true\" (a boolean flag takes its value as --flag=true)",
                 packagesUsage)},
      {{"--", "staking", "--genesis", "/nonexistent"},
       FlagError("unexpected argument \"staking\" after \"--\"", rootUsage)},
      {{"--log.level", "debug", "--", "staking"},
       FlagError("unexpected argument \"staking\" after \"--\"", rootUsage)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(join(c.args));
    Outcome o = check(c.args);
    // Each refusal ends with status 1 and an empty standard output; the message is on standard
    // error and is compared down to its last line feed.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

// generate writes `count` packages into `out`, with the generator's own flags appended.
void generate(const std::string& out, int count, std::vector<std::string> extra = {}) {
  // The fixed seed has to stay: golden files are compared with what is made from these packages,
  // which must therefore be the same in each run.
  std::vector<std::string> args = {"--out",  out,           "--count", std::to_string(count),
                                   "--seed", "process-test"};
  args.insert(args.end(), extra.begin(), extra.end());
  Outcome o = vorla::testing::Run(ENTITY_PACKAGES_PATH, args);
  EXPECT_EQ(o.status, 0) << o.err;
}

// A fixture with a ledger that staking-ledger writes for generated packages.
class StakingCheckTest : public ::testing::Test {
 protected:
  // build writes `count` packages and their ledger; `params` edits the consensus parameters
  // the packages come with.
  std::string build(int count, std::vector<std::string> extra = {},
                    const std::function<std::string(std::string)>& params = nullptr) {
    const std::string entities = dir_ / "entities";
    // Only the count goes to the generator. The extra arguments are for staking-ledger and are
    // appended further down.
    generate(entities, count);
    // The edit has to fall between the two tools: the generator has just written the parameters
    // file, and staking-ledger takes its values into the ledger. A null function leaves the file
    // as generated.
    if (params) {
      const std::string path = entities + "/consensus_params.json";
      const std::string edited = params(Contents(path));
      vorla::testing::Write(path, edited);
    }
    std::vector<std::string> args = {"staking_genesis", "--staking.entities_dir", entities,
                                     "--output-path", ledger()};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome o = vorla::testing::Run(STAKING_LEDGER_PATH, args);
    EXPECT_EQ(o.status, 0) << o.err;
    return Contents(ledger());
  }

  std::string ledger() const { return dir_ / "staking_genesis.json"; }

  // checkText writes `doc` to a file and checks it.
  Outcome checkText(const std::string& doc, const std::string& epoch = "0") {
    // Edits go to a file of their own, so the ledger that build wrote stays intact. Each call
    // overwrites the last edit, and some tests run the tool once more on the same file with other
    // flags.
    dir_.Put("edited.json", doc);
    return check({"staking", "--genesis", dir_ / "edited.json", "--epoch", epoch});
  }

  // GoogleTest makes a new fixture for each test, so no test sees the files of another.
  vorla::testing::TempDir dir_;
};

TEST_F(StakingCheckTest, TheToolsLedgerPassesAtAnyEpoch) {
  const std::string doc =
      build(3, {"--staking.faucet.address", kFaucet, "--staking.faucet.amount", "7"});
  Outcome first = check({"staking", "--genesis", ledger()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  vorla::testing::ExpectGolden(testdata("three_entities_report.golden"), first.out);
  // Three entities and the faucet make four accounts. Of 10^10 tokens, 3 * 100 go to self-escrow
  // and 7 to the faucet, which leaves 9999999693 in the common pool, at 10^18 base units each.
  EXPECT_THAT(first.out,
              MatchesRegex("ok\naccounts: 4\ntotal_supply: 10000000000000000000000000000\n"
                           "common_pool: 9999999693000000000000000000\n"
                           "hash: [0-9a-f]{64}\n"));
  // The last value is 2^64 - 1, the largest the flag takes. The reports must equal the first one,
  // which was made without --epoch.
  for (const char* epoch : {"1", "336", "90000", "18446744073709551615"}) {
    SCOPED_TRACE(epoch);
    EXPECT_EQ(check({"staking", "--epoch", epoch, "--genesis", ledger()}).out, first.out);
  }

  // Another layout of the same document: blanks and line feeds between the tokens, the members
  // in another order.
  std::string spaced;
  // The blanks are added character by character with no regard to string literals, which works
  // because the keys, names and amounts of this ledger contain no comma, colon or opening brace.
  for (char c : doc) {
    spaced += c;
    if (c == ',' || c == ':' || c == '{') {
      spaced += "\n  ";
    }
  }
  const size_t ledgerAt = doc.find(",\"ledger\":");
  // Moves everything from the ledger member on to the front. For {"a":1,"ledger":{}} the comma is
  // at 6 and the size is 19, so the first cut is the 11 characters from 7, without the last brace,
  // the second is the 5 from 1, and the result is {"ledger":{},"a":1}.
  const std::string reordered = "{" + doc.substr(ledgerAt + 1, doc.size() - ledgerAt - 2) + "," +
                                doc.substr(1, ledgerAt - 1) + "}";
  for (const std::string& layout : {spaced, reordered}) {
    Outcome o = checkText(layout);
    EXPECT_EQ(o.status, 0) << o.err;
    // Equality covers the hash line too, so the hash depends on what the ledger says and not on
    // its bytes in the file.
    EXPECT_EQ(o.out, first.out);
  }
}

TEST_F(StakingCheckTest, NegativeStepLimitFailsEveryAccount) {
  build(2, {}, [](std::string params) {
    // The generated file has a blank after the colon and the search text has to match it exactly;
    // replaceFirst fails the test if that layout changes.
    return replaceFirst(params, "\"max_rate_steps\": 10", "\"max_rate_steps\": -1");
  });
  const std::string doc = Contents(ledger());
  std::vector<std::string> keys = keysOfLedger(doc);
  ASSERT_EQ(keys.size(), 2u);
  // The keys are compared as hexadecimal because that keeps the order of the bytes, digits sorting
  // before letters. Base64 text does not: there the character 0 stands for 52 and A for 0, yet 0
  // sorts first.
  std::vector<std::string> hexes = {hexOf(keys[0]), hexOf(keys[1])};
  // Accounts are checked in key order, so the first key of the two is named.
  Outcome o = check({"staking", "--genesis", ledger()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // Zero steps exceed a maximum of -1, so even an account with no rate steps at all is refused.
  EXPECT_EQ(o.err, std::string(kFailed) + "commission schedule for " +
                       *std::min_element(hexes.begin(), hexes.end()) +
                       " is invalid: rate schedule 0 steps exceeds maximum -1\n");
}

TEST_F(StakingCheckTest, HandEditedLedgerFailsEachStep) {
  // The faucet adds a third account that has no escrow, which the row on active shares without
  // delegations depends on; the two generated entities each hold one.
  const std::string doc =
      build(2, {"--staking.faucet.address", kFaucet, "--staking.faucet.amount", "7"});
  // The first key in the text, not the smallest one, is right for the expected errors:
  // replaceFirst puts a commission edit into the account that comes first in the document.
  const std::string first = keysOfLedger(doc).at(0);
  const std::string firstHex = hexOf(first);
  ASSERT_EQ(keysOfLedger(doc).size(), 3u);
  // The first ledger entry, key and account.
  const size_t entryAt = doc.find("\"" + first + "\":");
  // The closing text searched for is 16 characters long, 8 for the quoted name, 1 for the colon, 4
  // for null and 3 for the braces, so the cut ends just after the account's last brace and the
  // entry can be replaced whole.
  const std::string entry =
      doc.substr(entryAt, doc.find("\"bounds\":null}}}", entryAt) + 16 - entryAt);
  const std::string zeroKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  // An active pool with nothing in it. The generated entities have their self-escrow there, so the
  // first match in the document is in the faucet's account.
  const std::string faucetActive = "\"active\":{\"balance\":\"0\",\"total_shares\":\"0\"}";
  // In the total row the pool's first digit goes from 9 to 8. That digit counts 10^27 base units,
  // so the sum falls from 10^28 to 9 * 10^27, as the message says. The two commission rows show an
  // order: both leave the bounds missing, but the rate of 100001 is refused first for being over
  // 100000, and only the rate of 5 gets as far as the bounds.
  struct Case {
    const char* name;
    std::string from, to;  // the edit: the first `from` becomes `to`
    std::string err;       // a regular expression for standard error
  } const kCases[] = {
      // The reader refuses negative amounts, so steps 1 to 3 and the balance tests of step 4
      // can fail only there.
      {"step 1: negative threshold", "\"thresholds\":{\"0\":\"", "\"thresholds\":{\"0\":\"-",
       "json: params\\.thresholds\\.0: invalid quantity\n"},
      {"step 2: negative total supply", "\"total_supply\":\"", "\"total_supply\":\"-",
       "json: total_supply: invalid quantity\n"},
      {"step 3: negative common pool", "\"common_pool\":\"", "\"common_pool\":\"-",
       "json: common_pool: invalid quantity\n"},
      {"step 4: negative balance", "\"general\":{\"balance\":\"", "\"general\":{\"balance\":\"-",
       "json: ledger\\..*: invalid quantity\n"},
      {"step 4: commission over unity", "\"rates\":null",
       "\"rates\":[{\"start\":0,\"rate\":\"100001\"}]",
       kFailed + std::string("commission schedule for ") + firstHex +
           " is invalid: rate step 0 rate 100001/100000 over unity\n"},
      {"step 4: commission without bounds, in detail", "\"rates\":null",
       "\"rates\":[{\"start\":0,\"rate\":\"5\"}]",
       kFailed + std::string("commission schedule for ") + firstHex +
           " is invalid: bounds missing\nafter pruning\n\tcommission\\.cc:[0-9]+\n"},
      {"step 4: ledger entry without an account", entry, "\"" + first + "\":null",
       kFailed + std::string("ledger entry without an account\n")},
      {"step 5: total", "\"common_pool\":\"9", "\"common_pool\":\"8",
       kFailed + std::string("balances in accounts plus common pool "
                             "\\(9000000000000000000000000000\\) does not add up "
                             "to total supply \\(10000000000000000000000000000\\)\n")},
      {"step 6: shares", "{\"shares\":\"1", "{\"shares\":\"2",
       kFailed + std::string("all shares of all delegations for account don't add up to "
                             "account's total active shares in escrow\n")},
      {"step 6: delegation without a record", "{\"shares\":\"100000000000000000000\"}", "null",
       kFailed + std::string("delegation without a record\n")},
      {"step 6: delegations to an unknown account", "\"delegations\":{",
       "\"delegations\":{\"" + zeroKey + "\":{},",
       kFailed + std::string("delegations to an account that is not in the ledger\n")},
      {"step 7: shares", "\"}}}}",
       "\"}}},\"debonding_delegations\":{\"" + first + "\":{\"" + first +
           "\":[{\"shares\":\"1\",\"debond_end\":5}]}}}",
       kFailed + std::string("all shares of all debonding delegations for account don't add up "
                             "to account's total debonding shares in escrow\n")},
      {"step 7: debonding delegations to an unknown account", "\"}}}}",
       "\"}}},\"debonding_delegations\":{\"" + zeroKey + "\":{}}}",
       kFailed + std::string("delegations to an account that is not in the ledger\n")},
      {"step 8: active shares without delegations", faucetActive,
       "\"active\":{\"balance\":\"0\",\"total_shares\":\"5\"}",
       kFailed + std::string("delegations don't match account's total active shares in escrow\n")},
      {"step 8: debonding shares without delegations",
       "\"debonding\":{\"balance\":\"0\",\"total_shares\":\"0\"}",
       "\"debonding\":{\"balance\":\"0\",\"total_shares\":\"5\"}",
       kFailed + std::string("debonding delegations don't match account's total debonding shares "
                             "in escrow\n")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row edits the unspoilt text, so the edits do not add up from row to row.
    Outcome o = checkText(replaceFirst(doc, c.from, c.to));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // MatchesRegex has to match the whole of standard error, so a second message or a missing line
    // feed fails the row.
    EXPECT_THAT(o.err, MatchesRegex(c.err));
  }
}

// A member the document's schema does not know fails the check, with its path and the known
// name it was probably meant to be, unless --allow-unknown makes it a warning.
TEST_F(StakingCheckTest, UnknownMembersFailWithTheirPath) {
  const std::string doc = build(1);
  // Stands for a parameters file given by mistake in place of a ledger: none of its members
  // belongs at the top of a ledger, so each must be reported.
  const std::string params = Contents(dir_ / "entities/consensus_params.json");
  // The text searched for is 11 characters long, and the 44 after it are the key of the only
  // account, which the expected paths contain.
  const std::string key = doc.substr(doc.find("\"ledger\":{\"") + 11, 44);
  struct Case {
    const char* name;
    std::string doc;
    std::string err;
  } const kCases[] = {
      {"mistyped members", R"({"ledgr":{"x":1},"total_suply":"5"})",
       "unknown member \"ledgr\": did you mean \"ledger\"?\n"
       "unknown member \"total_suply\": did you mean \"total_supply\"?\n"},
      {"a consensus-parameters file", params,
       "unknown member \"thresholds\"\nunknown member \"debonding_interval\"\n"
       "unknown member \"reward_schedule\"\n"
       "unknown member \"signing_reward_threshold_numerator\"\n"
       "unknown member \"signing_reward_threshold_denominator\"\n"
       "unknown member \"commission_schedule_rules\"\nunknown member \"slashing\"\n"
       "unknown member \"gas_costs\"\nunknown member \"min_delegation\"\n"},
      {"deep in an account, with a name to escape",
       replaceFirst(doc, "\"general\":{", "\"general\":{\"balanse\":\"1\",\"x\\u001b\":1,"),
       "unknown member \"ledger." + key + ".general.balanse\": did you mean \"balance\"?\n" +
           "unknown member \"ledger." + key + ".general.x\\x1b\"\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome o = checkText(c.doc);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    // Compared exactly, so the members must be reported in the order in which they stand in the
    // document.
    EXPECT_EQ(o.err, c.err);
    // Allowed, each is a warning and the check runs.
    o = check({"staking", "--genesis", dir_ / "edited.json", "--allow-unknown"});
    // The expected warnings are made from the expected errors by a prefix on each line, so the two
    // modes are held to the same wording.
    std::string warnings;
    std::istringstream lines(c.err);
    for (std::string line; std::getline(lines, line);) {
      warnings += "warning: " + line + "\n";
    }
    EXPECT_EQ(o.err, warnings);
    EXPECT_EQ(o.status, 0);
    // Only the start is compared, since the figures differ: two of the documents have no member
    // the schema knows, while the third is a full ledger.
    EXPECT_THAT(o.out, ::testing::StartsWith("ok\n"));
  }
  // An empty object is a valid empty document.
  Outcome o = checkText("{}");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // JSONReports expects the same hash for a document that holds only ignored members, so those do
  // not enter it.
  EXPECT_EQ(o.out,
            "ok\naccounts: 0\ntotal_supply: 0\ncommon_pool: 0\nhash: "
            "a29745604023ea3815413af8dba23fa633d79781e6433069e9b9dd588ea86e75\n");
}

// A member no field takes is checked for syntax and not kept, and a number of any size is a
// value: a ledger with 6 million numbers in such a member, 12 MB, is checked within twice its
// size plus 64 MiB of memory. (Where no memory limit applies, a smaller one shows the rest.)
TEST_F(StakingCheckTest, AnIgnoredMemberCostsNoMemory) {
  const std::string doc = build(2);
  const Outcome plain = check({"staking", "--genesis", ledger()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const int numbers = vorla::testing::AddressSpaceLimited() ? 6'000'000 : 60'000;
  // 1e400 is beyond the largest double, about 1.8e308, so converting it would overflow even though
  // nothing uses the value.
  std::string big = "{\"extra\":[1e400";
  big.reserve(2 * numbers + 64);
  for (int i = 0; i < numbers; ++i) {
    big += ",1";
  }
  // Dropping the ledger's own opening brace makes the large array the first member of the same
  // object.
  big += "]," + doc.substr(1);
  dir_.Put("edited.json", big);
  vorla::testing::Limits limits;
  // With 6 million numbers this is about 24 + 67 = 91 million bytes. Keeping the numbers at even
  // 16 bytes each would take 96 million, more than the whole allowance.
  limits.addressSpace = 2 * big.size() + (64 << 20);
  const Outcome o = vorla::testing::Run(
      STAKING_LEDGER_CHECK_PATH, {"staking", "--genesis", dir_ / "edited.json", "--allow-unknown"},
      limits);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "warning: unknown member \"extra\"\n");
  EXPECT_EQ(o.out, plain.out);
}

// A single large string in such a member is not held beside the document either: 40 MiB of
// text, which the parser alone would keep twice over, is checked within the same bound.
// (Where no memory limit applies, 64 KiB is still a long string to the reader.)
TEST_F(StakingCheckTest, AnIgnoredStringCostsNoMemory) {
  const std::string doc = build(2);
  const Outcome plain = check({"staking", "--genesis", ledger()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // 20 << 20 is 20 MiB and 32 << 10 is 32 KiB; each text below is made of two halves, so it comes
  // to about 40 MiB or 64 KiB.
  const size_t half = vorla::testing::AddressSpaceLimited() ? 20 << 20 : 32 << 10;
  // The second text has two escapes and a byte that is not valid UTF-8 in its middle, so the
  // reader meets them when it is already far into a long string.
  for (const std::string& text :
       {std::string(2 * half, 'a'),
        std::string(half, 'a') + "\\n\\u00e9\xff" + std::string(half, 'b')}) {
    const std::string big = "{\"extra\":\"" + text + "\"," + doc.substr(1);
    dir_.Put("edited.json", big);
    vorla::testing::Limits limits;
    limits.addressSpace = 2 * big.size() + (64 << 20);
    const Outcome o = vorla::testing::Run(
        STAKING_LEDGER_CHECK_PATH,
        {"staking", "--genesis", dir_ / "edited.json", "--allow-unknown"}, limits);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "warning: unknown member \"extra\"\n");
    EXPECT_EQ(o.out, plain.out);
  }
}

// --format json writes one JSON object on standard output, as text the same figures, with the
// same exit status; failures carry their paths.
TEST_F(StakingCheckTest, JSONReports) {
  build(3, {"--staking.faucet.address", kFaucet, "--staking.faucet.amount", "7"});
  Outcome text = check({"staking", "--genesis", ledger()});
  Outcome o = check({"staking", "--genesis", ledger(), "--format", "json"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The hash is taken from the text report, 64 digits from just after the six characters of "hash:
  // ", so the two formats are held to the same value.
  const std::string hash = text.out.substr(text.out.find("hash: ") + 6, 64);
  EXPECT_EQ(o.out, R"({"ok":true,"accounts":4,"total_supply":"10000000000000000000000000000",)"
                   R"("common_pool":"9999999693000000000000000000","hash":")" +
                       hash + "\"}\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } const kCases[] = {
      {"unknown members",
       {"--genesis", dir_ / "edited.json"},
       R"({"ok":false,"failures":[{"error":"unknown member","path":"ledgr",)"
       R"("did_you_mean":"ledger"},{"error":"unknown member","path":"x"}]})"},
      {"unknown members allowed",
       {"--genesis", dir_ / "edited.json", "--allow-unknown"},
       R"({"ok":true,"accounts":0,"total_supply":"0","common_pool":"0","hash":)"
       R"("a29745604023ea3815413af8dba23fa633d79781e6433069e9b9dd588ea86e75","warnings":)"
       R"([{"error":"unknown member","path":"ledgr","did_you_mean":"ledger"},)"
       R"({"error":"unknown member","path":"x"}]})"},
      {"missing file",
       {"--genesis", dir_ / "missing.json"},
       R"({"ok":false,"failures":[{"error":"open )" + (dir_ / "missing.json") +
           R"(: no such file or directory"}]})"},
      {"no file",
       {},
       R"({"ok":false,"failures":[{"error":"must set a staking genesis file with --genesis"}]})"},
  };
  // The table above holds only paths, so the file can be written after it, but it must be there
  // before the loop.
  dir_.Put("edited.json", R"({"ledgr":{},"x":1})");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"staking", "--format", "JSON"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    o = check(args);
    // The expected status is read from the expected object: in a report of success "ok":true
    // stands at offset 1, just after the opening brace.
    EXPECT_EQ(o.status, c.out.find(R"("ok":true)") == 1 ? 0 : 1);
    EXPECT_EQ(o.out, c.out + "\n");
    // Warnings and failures are in the object itself, so standard error stays empty for those too.
    EXPECT_EQ(o.err, "");
  }
  // A failed check reads as text does.
  dir_.Put("edited.json",
           replaceFirst(Contents(ledger()), "\"common_pool\":\"", "\"common_pool\":\"1"));
  // The 1 put in front of the 28-digit pool adds 10^28, so the balances come to twice the total
  // supply.
  text = check({"staking", "--genesis", dir_ / "edited.json"});
  o = check({"staking", "--genesis", dir_ / "edited.json", "--format", "json"});
  EXPECT_EQ(o.status, 1);
  ASSERT_EQ(text.status, 1);
  // The text message without its line feed is expected as the JSON error unchanged, which works
  // because it has no character that JSON must escape.
  EXPECT_EQ(o.out, R"({"ok":false,"failures":[{"error":")" +
                       text.err.substr(0, text.err.size() - 1) + "\"}]}\n");

  // The packages check: the figures, then every failing package in name order.
  generate(dir_ / "spoilt", 4, {"--corrupt", "1", "--wrong-signer", "3"});
  o = check({"packages", "--staking.entities_dir", dir_ / "spoilt", "--format", "json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, R"({"ok":false,"packages":4,"failed":2,"failures":[)"
                   R"({"error":"signed: signature verification failed","package":"entity-0001"},)"
                   R"({"error":"signature: public key mismatch","package":"entity-0003"}]})"
                   "\n");
  o = check({"packages", "--staking.entities_dir", dir_ / "entities", "--format", "json"});
  EXPECT_EQ(o.status, 0);
  // The three packages that build made all pass, and then the failures member is left out rather
  // than written as an empty array.
  EXPECT_EQ(o.out, R"({"ok":true,"packages":3,"failed":0})"
                   "\n");
}

TEST_F(StakingCheckTest, UnreadableFiles) {
  dir_.Put("empty.json", "");
  dir_.Put("array.json", "[]");
  // Linux lets a directory be opened for reading and only the read fails, hence "read" and not
  // "open" in its message.
  struct Case {
    std::string path;
    std::string err;
  } const kCases[] = {
      {dir_ / "missing.json", "open " + (dir_ / "missing.json") + ": no such file or directory\n"},
      {dir_.path(), "read " + dir_.path() + ": is a directory\n"},
      {dir_ / "empty.json",
       "json: syntax error at line 1, column 1: unexpected end of input; expected '[', '{', or a "
       "literal\n"},
      {dir_ / "array.json", "json: expected an object, got array\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Outcome o = check({"staking", "--genesis", c.path});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

// Every failing package is listed, in name order and whatever the number of processors, with
// the error staking_genesis would stop at; names that would not show as they are are quoted.
TEST(PackagesCheckTest, ListsEveryFailingPackage) {
  vorla::testing::TempDir dir;
  const std::string entities = dir / "entities";
  generate(entities, 300, {"--corrupt", "10", "--wrong-signer", "150", "--test-entity", "299"});
  // The byte \xe9 alone is not valid UTF-8, so the name is expected quoted and escaped. The suffix
  // leaves the package in the place that 0010 had in name order.
  std::filesystem::rename(entities + "/entity-0010", entities + "/entity-0010-caf\xe9");
  // A raw line feed in a name would split its line of the report in two.
  std::filesystem::rename(entities + "/entity-0150", entities + "/entity-0150\nline");
  // An empty directory counts as a package without a descriptor; it makes the total 301 and sorts
  // between 0200 and 0201.
  std::filesystem::create_directories(entities + "/entity-0200x");
  const std::string want =
      "\"entity-0010-caf\\xe9\": signed: signature verification failed\n"
      "\"entity-0150\\nline\": signature: public key mismatch\n"
      "entity-0200x: Entity for \"entity-0200x\" does not exist\n"
      "entity-0299: signed: signature verification failed\n"
      "4 of 301 packages failed\n";
  Outcome all = check({"packages", "--staking.entities_dir", entities});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, want);
  EXPECT_EQ(all.err, "");
  // taskset -c 0 confines the process to processor 0; its output must equal that of the unconfined
  // run byte for byte.
  Outcome one = vorla::testing::Run(
      "/usr/bin/taskset",
      {"-c", "0", STAKING_LEDGER_CHECK_PATH, "packages", "--staking.entities_dir", entities});
  EXPECT_EQ(one.status, all.status);
  EXPECT_EQ(one.out, all.out);
  EXPECT_EQ(one.err, all.err);
}

// The message part of a line escapes a name the way the name column does.
TEST(PackagesCheckTest, NamesInMessagesAreEscapedAsInTheNameColumn) {
  vorla::testing::TempDir dir;
  const std::string entities = dir / "entities";
  generate(entities, 2);
  // ESC [2J clears a terminal and ESC [31m turns its text red, which is what the raw name would do
  // if printed.
  std::filesystem::create_directories(entities + "/e\x1b[2J\x1b[31mX");
  std::filesystem::create_directories(entities + "/loop\x7f/entity");
  ASSERT_EQ(
      ::symlink("entity_genesis.json", (entities + "/loop\x7f/entity/entity_genesis.json").c_str()),
      0);
  // Quotation marks are printable, so this name is expected as it is, without escapes even inside
  // the quoted part of the message.
  std::filesystem::create_directories(entities + "/plain \"name\"");
  const std::string want =
      R"("e\x1b[2J\x1b[31mX": Entity for "e\x1b[2J\x1b[31mX" does not exist)"
      "\n"
      R"("loop\x7f": stat ")" +
      entities +
      R"(/loop\x7f/entity/entity_genesis.json": too many levels of symbolic links)"
      "\n"
      R"(plain "name": Entity for "plain "name"" does not exist)"
      "\n"
      "3 of 5 packages failed\n";
  Outcome o = check({"packages", "--staking.entities_dir", entities});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, want);
  EXPECT_EQ(o.err, "");
}

TEST(PackagesCheckTest, AllPassing) {
  vorla::testing::TempDir dir;
  generate(dir / "entities", 40);
  // A plain file beside the packages is neither checked nor counted: the report still says 40.
  dir.Put("entities/README", "not a package");
  Outcome o = check({"packages", "--staking.entities_dir", dir / "entities"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ok\npackages: 40\n");
  EXPECT_EQ(o.err, "");
  // An empty directory passes too.
  dir.Put("empty/consensus_params.json", "{}");
  o = check({"packages", "--staking.entities_dir", dir / "empty"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ok\npackages: 0\n");
}

}  // namespace
