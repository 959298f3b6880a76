// Runs the built staking-ledger-check avr over real attestation reports and checks the exit
// status and both output streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/encoding/datetime.h"
#include "platform/fs/fs.h"
#include "testing/files.h"
#include "testing/golden.h"
#include "testing/process.h"

namespace {

using vorla::testing::Contents;
using vorla::testing::Outcome;

// The testdata directory is a string macro fixed when the test is built, so the path does not
// depend on where the test is started.
std::string report(const std::string& folder, const std::string& file) {
  return vorla::fs::Join({AVR_TESTDATA_DIR, folder, file});
}

// avrArgs are the arguments that check the report in `folder`, then `extra`.
std::vector<std::string> avrArgs(const std::string& folder, std::vector<std::string> extra = {}) {
  // The subcommand comes first and the three input files follow, which leaves `extra` free to hold
  // only the flags a test is about, such as --at.
  std::vector<std::string> args = {"avr",
                                   "--body",
                                   report(folder, "body.json"),
                                   "--signature",
                                   report(folder, "signature.b64"),
                                   "--certificates",
                                   report(folder, "certificates.urlencoded")};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Runs the built program as a separate process and returns its exit status with standard output
// and standard error kept apart, so a test can tell on which stream a text appeared.
Outcome run(const std::vector<std::string>& args) {
  return vorla::testing::Run(STAKING_LEDGER_CHECK_PATH, args);
}

// The report most tests build on. It comes from an enclave that is not in debug mode, so it passes
// when checked at a time when its certificate chain is valid.
constexpr char kProduction[] = "powersoftau-2020-01-30-OK";
// The complete standard output for that report. The tests compare it for equality, so a new,
// missing or reordered line fails them.
constexpr char kProductionReport[] =
    "ok\n"
    "status: OK\n"
    "mrenclave: 57b34fb45f7cb03395dc7ee8eb493ca606d29d4eb477d9f76479689c8cfebbea\n"
    "mrsigner: 30e7aa01bd6541dc00ba646907ad02d49d6be44dcbd99655bc1c0cf2083d193a\n"
    "isv_prod_id: 0\n"
    "isv_svn: 0\n"
    "debug: false\n";

std::string testdata(const std::string& name) {
  std::string path = VORLA_TESTDATA_DIR "/";
  return path.append(name);
}

// checkedAt is the line after a chain that is not valid at `at`.
std::string checkedAt(const std::string& at) {
  // `at` must be written as the program prints it, in UTC with a Z, even if the argument used
  // another offset. The text ends in a newline because it is the last line of standard error.
  return "checked at " + at +
         "; --at TIME checks as of another time, such as the report's timestamp\n";
}

TEST(CheckAvrTest, HelpAndCommandLineErrors) {
  // Three ways to ask for help have to give the same text on standard output with status 0. In the
  // last one -h takes effect although another valid flag follows it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"avr", "--help"},
                                               {"help", "avr"},
                                               {"avr", "-h", "--at", "2020-01-30T11:00:39Z"}}) {
    SCOPED_TRACE(vorla::testing::CommandLine("staking-ledger-check", args));
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    vorla::testing::ExpectGolden(testdata("avr_help.golden"), o.out);
    EXPECT_EQ(o.err, "");
  }
  // The usage text is taken from the golden help file, so the error cases below follow a change of
  // the help without being edited.
  const std::string usage = vorla::testing::UsageOf(Contents(testdata("avr_help.golden")));
  // The two offset cases are valid timestamps that leave the allowed years only once converted to
  // UTC. The last second of year 9999 at offset -23:59 is 23 hours and 59 minutes later in UTC,
  // which is in year 10000. The first second of year 0 at +00:01 is one minute earlier in UTC,
  // which is before year 0.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"avr", "--body"}, "flag needs an argument: --body"},
      {{"avr", "--quote", "x"}, "unknown flag: --quote"},
      {{"avr", "--debug.allow_test_keys=maybe"},
       "invalid argument \"maybe\" for \"--debug.allow_test_keys\" flag: parsing \"maybe\": "
       "invalid syntax"},
      {{"avr", "--body", "b", "report.json"}, "unexpected argument \"report.json\""},
      {{"avr", "--debug.allow_test_keys", "0"},
       "unexpected argument \"0\" (a boolean flag takes its value as --debug.allow_test_keys=0)"},
      {{"avr", "--at", "2020-01-30"},
       "invalid argument \"2020-01-30\" for \"--at\" flag: parsing time \"2020-01-30\": malformed"},
      {{"avr", "--at", "2020-01-30T11:00:39"},
       "invalid argument \"2020-01-30T11:00:39\" for \"--at\" flag: parsing time "
       "\"2020-01-30T11:00:39\": missing zone"},
      // Certificates hold four-digit years: a time beyond them is no time to check at.
      {{"avr", "--at", "9999-12-31T23:59:59-23:59"},
       "invalid argument \"9999-12-31T23:59:59-23:59\" for \"--at\" flag: time is outside the "
       "years 0 to 9999 in UTC"},
      {{"avr", "--at", "0000-01-01T00:00:00+00:01"},
       "invalid argument \"0000-01-01T00:00:00+00:01\" for \"--at\" flag: time is outside the "
       "years 0 to 9999 in UTC"},
      {{"avr", "--format", "yaml"},
       "invalid argument \"yaml\" for \"--format\" flag: format must be text or json"},
  };
  for (const auto& [args, msg] : cases) {
    SCOPED_TRACE(msg);
    Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    // A command-line error goes to standard error alone, so a caller that reads standard output
    // never takes it for a report.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, vorla::testing::FlagError(msg, usage));
  }
}

TEST(CheckAvrTest, ProductionReportAtItsTime) {
  // Both strings name the same instant: 12:00:39 at offset +01:00 is 11:00:39 in UTC. The offset
  // must be applied and must not change the result.
  for (const char* at : {"2020-01-30T11:00:39Z", "2020-01-30T12:00:39+01:00"}) {
    SCOPED_TRACE(at);
    Outcome o = run(avrArgs(kProduction, {"--at", at}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kProductionReport);
    EXPECT_EQ(o.err, "");
  }
  // Allowing test keys must make no difference to a report that passes without them.
  Outcome o =
      run(avrArgs(kProduction, {"--at", "2020-01-30T11:00:39Z", "--debug.allow_test_keys"}));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kProductionReport);
}

// Without --at the check is as of now, and says so: the real reports' signing certificate has
// expired.
TEST(CheckAvrTest, NowSaysWhenItChecked) {
  // The program prints whole seconds, so the bounds are cut to whole seconds as well. If the clock
  // stood at 10.7 s and the program printed 10, an uncut lower bound of 10.7 would wrongly fail.
  const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Outcome o = run(avrArgs(kProduction));
  const auto after = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  const std::string first =
      "ias/avr: failed to verify certificate chain: certificate has expired\n";
  // Asserted before the cut below, which is only meaningful when standard error really begins with
  // this line.
  ASSERT_TRUE(o.err.starts_with(first)) << o.err;
  const std::string hint = o.err.substr(first.size());
  ASSERT_TRUE(hint.starts_with("checked at ")) << hint;
  // "checked at " is 11 characters long, so the time starts at index 11 and runs up to the
  // semicolon. A time such as 00:00:00Z with its date takes 20 characters, which puts the
  // semicolon at index 31, and 31 - 11 gives the length back.
  const std::string at = hint.substr(11, hint.find(';') - 11);
  vorla::Result<vorla::encoding::DateTime> t = vorla::encoding::ParseRFC3339(at);
  ASSERT_TRUE(t.ok()) << at;
  // The printed time must lie between the clock readings taken around the run, which shows that
  // the check used the current time and not a fixed one.
  EXPECT_LE(before, t->Seconds);
  EXPECT_LE(t->Seconds, after);
  // Rebuilds the hint from the extracted time, so the wording after the semicolon and the final
  // newline are checked too.
  EXPECT_EQ(hint, checkedAt(at));
}

// --format json: the same figures, and the failures with their hint.
TEST(CheckAvrTest, JSONReports) {
  Outcome o = run(avrArgs(kProduction, {"--at", "2020-01-30T11:00:39Z", "--format", "json"}));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  // The closing newline is an ordinary literal because a raw string would keep the backslash and
  // the n as two characters.
  EXPECT_EQ(o.out,
            R"({"ok":true,"status":"OK",)"
            R"("mrenclave":"57b34fb45f7cb03395dc7ee8eb493ca606d29d4eb477d9f76479689c8cfebbea",)"
            R"("mrsigner":"30e7aa01bd6541dc00ba646907ad02d49d6be44dcbd99655bc1c0cf2083d193a",)"
            R"("isv_prod_id":0,"isv_svn":0,"debug":false})"
            "\n");
  // In JSON form a failed check is also written to standard output and standard error stays empty,
  // so only the exit status and "ok" tell the two results apart. The hint becomes a field of its
  // own, without the newline it has in text form.
  o = run(avrArgs(kProduction, {"--at", "2016-01-01T00:00:00Z", "--format", "json"}));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            R"({"ok":false,"failures":[{"error":"ias/avr: failed to verify certificate chain: )"
            R"(certificate is not yet valid","hint":"checked at 2016-01-01T00:00:00Z; --at TIME )"
            R"(checks as of another time, such as the report's timestamp"}]})"
            "\n");
}

// The signature and the chain may carry white space at either end, as happens when header values
// are saved to files, while the body may not.
TEST(CheckAvrTest, WhiteSpaceAroundTheHeaderTextsIsTrimmed) {
  vorla::testing::TempDir dir;
  dir.Put("signature", " \n\t" + Contents(report(kProduction, "signature.b64")) + "\r\n ");
  dir.Put("certificates", "\n" + Contents(report(kProduction, "certificates.urlencoded")) + "\n\n");
  Outcome o =
      run({"avr", "--body", report(kProduction, "body.json"), "--signature", dir / "signature",
           "--certificates", dir / "certificates", "--at", "2020-01-30T11:00:39Z"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kProductionReport);
  EXPECT_EQ(o.err, "");

  // The body is taken exactly as it stands.
  dir.Put("body", Contents(report(kProduction, "body.json")) + "\n");
  // The signature covers the body's exact bytes, so one added newline is enough to break it. No
  // time hint follows, since the failure has nothing to do with the time of the check.
  o = run({"avr", "--body", dir / "body", "--signature", report(kProduction, "signature.b64"),
           "--certificates", report(kProduction, "certificates.urlencoded"), "--at",
           "2020-01-30T11:00:39Z"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "ias/avr: failed to verify AVR signature: RSA signature mismatch\n");
}

TEST(CheckAvrTest, Failures) {
  // Shared by two cases, because allowing test keys must not let a debug enclave through: both
  // have to end in the same error.
  const std::string debug =
      "ias/avr: invalid quote: ias/avr: disallowed debug enclave since we are in production "
      "mode\n";
  // Names a file that is not in the folder, and the expected message repeats this path in full.
  const std::string missing = report(kProduction, "missing");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The whole of standard error, including the final newline and, for a chain that is not valid
    // at the chosen time, the hint line.
    std::string err;
  };
  // The cases with a missing flag name files x and y that need not exist: the error is about the
  // flag, so the flags are checked before a file is opened. The case at the end of the years
  // passes +00:00 and expects Z in the hint, because the time is printed in UTC form. Where the
  // chain stands in for the signature, decoding stops at byte 0, since the chain's first character
  // is not base64.
  const Case cases[] = {
      {"before the signing certificate", avrArgs(kProduction, {"--at", "2016-01-01T00:00:00Z"}),
       "ias/avr: failed to verify certificate chain: certificate is not yet valid\n" +
           checkedAt("2016-01-01T00:00:00Z")},
      {"at the first second of the years", avrArgs(kProduction, {"--at", "0000-01-01T00:00:00Z"}),
       "ias/avr: failed to verify certificate chain: certificate is not yet valid\n" +
           checkedAt("0000-01-01T00:00:00Z")},
      {"at the last second of the years",
       avrArgs(kProduction, {"--at", "9999-12-31T23:59:59+00:00"}),
       "ias/avr: failed to verify certificate chain: certificate has expired\n" +
           checkedAt("9999-12-31T23:59:59Z")},
      {"debug enclave", avrArgs("powersoftau-2019-11-16-OK", {"--at", "2019-11-16T17:23:27Z"}),
       debug},
      {"debug enclave with test keys allowed",
       avrArgs("fortanix-2018-08-24-OK",
               {"--at", "2018-08-24T00:15:38Z", "--debug.allow_test_keys"}),
       debug},
      {"status without a name",
       avrArgs("phala-2021-09-12-SW_HARDENING_NEEDED", {"--at", "2021-09-12T18:06:20Z"}),
       "ias/avr: failed to parse JSON: json: isvEnclaveQuoteStatus: ias/avr: invalid quote "
       "status: 'SW_HARDENING_NEEDED'\n"},
      {"signature of another report",
       {"avr", "--body", report(kProduction, "body.json"), "--signature",
        report("powersoftau-2019-11-16-OK", "signature.b64"), "--certificates",
        report(kProduction, "certificates.urlencoded"), "--at", "2020-01-30T11:00:39Z"},
       "ias/avr: failed to verify AVR signature: RSA signature mismatch\n"},
      {"chain in the signature's place",
       {"avr", "--body", report(kProduction, "body.json"), "--signature",
        report(kProduction, "certificates.urlencoded"), "--certificates",
        report(kProduction, "certificates.urlencoded"), "--at", "2020-01-30T11:00:39Z"},
       "ias/avr: failed to decode signature: illegal base64 data at input byte 0\n"},
      {"no body",
       {"avr", "--signature", "x", "--certificates", "y"},
       "must set the report body file with --body\n"},
      {"no signature",
       {"avr", "--body", "x", "--certificates", "y"},
       "must set the report signature file with --signature\n"},
      {"no certificates",
       {"avr", "--body", "x", "--signature", "y"},
       "must set the signing certificate chain file with --certificates\n"},
      {"missing body file",
       {"avr", "--body", missing, "--signature", report(kProduction, "signature.b64"),
        "--certificates", report(kProduction, "certificates.urlencoded")},
       "open " + missing + ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run(c.args);
    // Failed checks, missing flags and unreadable files share status 1, so the message is what
    // tells them apart.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
