/*
 * Drives the logging module from outside: tests install a capturing writer or a temporary file as
 * destination, log through Logger handles, and compare the resulting records byte for byte.
 * Logging state is process-wide, so the fixture resets it around each test, and tests that
 * initialise more than once reset it again themselves. Time comes from a replaceable clock backed
 * by globals, and call sites are pinned with a fixed Message, which makes whole records
 * predictable. Order matters throughout: a logger taken before Initialize and one taken after it
 * write their leading keys in different orders, and several expectations depend on which came
 * first.
 */
#include "common/logging/logging.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/capture_writer.h"
#include "testing/golden.h"
#include "testing/matchers.h"

namespace vorla::logging {
namespace {

using errors::ErrorText;
using errors::HasError;
using errors::IsOk;
using testing::CaptureWriter;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// 2020-01-02T03:04:05.5Z
constexpr int64_t kFixedNow = 1577934245500000000;

// The clock hook is a plain function pointer and cannot capture anything, so the time it returns
// lives in a global. It is atomic because several tests log from more than one thread.
std::atomic<int64_t> clockValue{kFixedNow};
// Counts clock reads so that a test can prove a discarded call never asked for the time. It
// accumulates across tests, so whoever checks it zeroes it first.
std::atomic<int> clockReads{0};

// Must keep the exact int64_t() signature that SetClockForTest takes.
int64_t testClock() {
  clockReads.fetch_add(1);
  return clockValue.load();
}

// A call site that does not depend on where the test's own lines are.
Message at(const char* text) { return Message(text, "src/somewhere/site.cc", 7); }

// Its text contains '=', which forces quotes in logfmt, so every logfmt record that carries it
// shows the value quoted.
struct PublicKeyLike {
  std::string MarshalText() const { return "qrvM3e7/AAE="; }
};
// Offers String() alone, the fallback when a type has no MarshalText().
struct Named {
  std::string String() const { return "named value"; }
};
// Has both methods with different results, so the output reveals that MarshalText() wins.
struct Both {
  std::string MarshalText() const { return "from-marshal"; }
  std::string String() const { return "from-string"; }
};

// Counts how often its text is asked for, to show what a call computes.
struct Counted {
  // Shared by all instances, since the calls under test pass temporaries that are gone before the
  // count is read.
  static inline std::atomic<int> renders{0};
  std::string MarshalText() const {
    renders.fetch_add(1);
    return "counted";
  }
};

// A constant Def, logged both directly and converted to Error; the two must render the same text.
inline constexpr errors::Def ErrFixed{"registry: no such entity"};

// Brackets each test with a reset, because loggers, destination and levels belong to the process
// and would otherwise leak from one test into the next.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, an Initialize done by an earlier test would make the next one fail with
    // ErrAlreadyInitialized.
    internal::ResetForTest();
    // Tests move clockValue, so the fixed time is restored before testClock is installed.
    clockValue = kFixedNow;
    internal::SetClockForTest(testClock);
  }
  void TearDown() override {
    // The clock is put back separately from the module state, so later code does not keep reading
    // clockValue.
    internal::ResetForTest();
    internal::SetClockForTest(nullptr);
  }

  // Initialises with a fresh capturing writer and returns it for inspection. It works once per
  // reset: a second call without ResetForTest in between records a test failure, yet still returns
  // a writer, which then stays empty.
  std::shared_ptr<CaptureWriter> InitCapture(
      Format format, Level level,
      const std::optional<std::map<std::string, Level>>& modules = std::nullopt) {
    auto w = std::make_shared<CaptureWriter>();
    EXPECT_THAT(Initialize(w, format, level, modules), IsOk());
    return w;
  }
};

// ---------------------------------------------------------------------------------------------
// Level and Format as flag values.

TEST(LevelTest, NamesAndTypeName) {
  // A default Level is kDebug, and a default Format below is kLogfmt, so a flag that is never set
  // has a defined value.
  EXPECT_EQ(Level().String(), "DEBUG");
  EXPECT_EQ(Level(Level::kInfo).String(), "INFO");
  EXPECT_EQ(Level(Level::kWarn).String(), "WARN");
  EXPECT_EQ(Level(Level::kError).String(), "ERROR");
  EXPECT_EQ(Level().Type(), "[DEBUG,INFO,WARN,ERROR]");
  EXPECT_EQ(Format().String(), "logfmt");
  EXPECT_EQ(Format(Format::kJson).String(), "JSON");
  EXPECT_EQ(Format().Type(), "[logfmt,JSON]");
}

// Successful rows start from a level other than the wanted one, so a Set that does nothing would
// fail; failing rows start and end on the same level, which proves the value is left alone. Input
// is matched whole apart from case: blanks and newlines are not trimmed, numbers such as "3" are
// refused, and the error quotes the text raw, newline included.
TEST(LevelTest, Set) {
  struct Case {
    const char* text;
    const char* wantErr;  // null: success
    Level start;
    Level want;
  } const cases[] = {
      {"debug", nullptr, Level::kError, Level::kDebug},
      {"Debug", nullptr, Level::kError, Level::kDebug},
      {"DEBUG", nullptr, Level::kError, Level::kDebug},
      {"info", nullptr, Level::kDebug, Level::kInfo},
      {"warn", nullptr, Level::kDebug, Level::kWarn},
      {"eRRoR", nullptr, Level::kDebug, Level::kError},
      {"warning", "logging: invalid log level: 'warning'", Level::kWarn, Level::kWarn},
      {"trace", "logging: invalid log level: 'trace'", Level::kInfo, Level::kInfo},
      {"", "logging: invalid log level: ''", Level::kWarn, Level::kWarn},
      {" info", "logging: invalid log level: ' info'", Level::kWarn, Level::kWarn},
      {"INFO\n", "logging: invalid log level: 'INFO\n'", Level::kWarn, Level::kWarn},
      {"3", "logging: invalid log level: '3'", Level::kWarn, Level::kWarn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Level l = c.start;
    Status s = l.Set(c.text);
    if (c.wantErr == nullptr) {
      EXPECT_THAT(s, IsOk());
    } else {
      EXPECT_THAT(s, ErrorText(c.wantErr));
    }
    // Number is compared rather than String, because String aborts on a value outside the table
    // and would end the whole run.
    EXPECT_EQ(l.Number(), c.want.Number());
  }
}

// Built like the Level table, with rows starting on the opposite format when Set should succeed.
// "jsonl" is there to show that a matching beginning is not enough.
TEST(FormatTest, Set) {
  struct Case {
    const char* text;
    const char* wantErr;  // null: success
    Format start;
    Format want;
  } const cases[] = {
      {"logfmt", nullptr, Format::kJson, Format::kLogfmt},
      {"Logfmt", nullptr, Format::kJson, Format::kLogfmt},
      {"LOGFMT", nullptr, Format::kJson, Format::kLogfmt},
      {"json", nullptr, Format::kLogfmt, Format::kJson},
      {"Json", nullptr, Format::kLogfmt, Format::kJson},
      {"JSON", nullptr, Format::kLogfmt, Format::kJson},
      {"text", "logging: invalid log format: 'text'", Format::kJson, Format::kJson},
      {"jsonl", "logging: invalid log format: 'jsonl'", Format::kLogfmt, Format::kLogfmt},
      {"", "logging: invalid log format: ''", Format::kJson, Format::kJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Format f = c.start;
    Status s = f.Set(c.text);
    if (c.wantErr == nullptr) {
      EXPECT_THAT(s, IsOk());
    } else {
      EXPECT_THAT(s, ErrorText(c.wantErr));
    }
    EXPECT_EQ(f.Number(), c.want.Number());
  }
}

TEST(LevelDeathTest, ValuesOutsideTheTableAbort) {
  // The threadsafe style starts the test binary afresh for each death statement instead of
  // continuing in a forked copy, which matters in a binary whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 4 is the first number past kError (3), and 2 below is the first past kJson (1), so both probe
  // the exact edge of the tables.
  EXPECT_DEATH((void)Level(4).String(), "logging: unsupported log level");
  EXPECT_DEATH((void)Format(2).String(), "logging: unsupported format");
  // This test has no fixture, so the statement resets the module itself; Initialize must reach the
  // level check rather than be refused as a second call. An unsupported level aborts, unlike an
  // unsupported format, which is returned as an error.
  EXPECT_DEATH(
      {
        internal::ResetForTest();
        (void)Initialize(std::make_shared<CaptureWriter>(), Format::kLogfmt, Level(4),
                         std::nullopt);
      },
      "logging: unsupported log level");
}

// ---------------------------------------------------------------------------------------------
// Encoding of values, keys and records.

struct EncodingCase {
  // Becomes the test name once other characters are replaced by '_', so two names must still
  // differ after that replacement.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*call)(const Logger&);
  // The logfmt record after "level=info caller=site.cc:7 ts=2020-01-02T03:04:05.5Z ".
  const char* logfmtTail;
  // The complete JSON record with its newline. No common prefix can be split off as for logfmt,
  // because JSON keys are sorted and the built-in ones land among the caller's.
  const char* json;
};

// Each row logs one call and gives both encodings. Logfmt keeps the order of the arguments and
// writes repeated keys twice; JSON sorts keys by byte ("Z" before "a", "a" before "ab") and keeps
// the last value, so k=1 then k=2 leaves 2, and a caller's "msg" replaces the message. Logfmt also
// drops characters it cannot hold in a key, turning a b=c"d<tab>e into abcde, while JSON escapes
// them. A key without a value gets "(MISSING)".
const EncodingCase kEncodingCases[] = {
    {"bare message", [](const Logger& l) { l.Info(at("loaded")); }, "msg=loaded\n",
     R"({"caller":"site.cc:7","level":"info","msg":"loaded","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"message with a blank",
     [](const Logger& l) { l.Info(at("failed to write staking genesis to json")); },
     "msg=\"failed to write staking genesis to json\"\n",
     R"({"caller":"site.cc:7","level":"info","msg":"failed to write staking genesis to json","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"empty message and empty value", [](const Logger& l) { l.Info(at(""), "k", "", "x", 1); },
     "msg= k= x=1\n",
     R"({"caller":"site.cc:7","k":"","level":"info","msg":"","ts":"2020-01-02T03:04:05.5Z","x":1})"
     "\n"},
    {"the text null and absent values",
     [](const Logger& l) {
       // The text "null" is quoted in logfmt so that it can be told from an absent value, which is
       // written as bare null. A null const char* counts as absent too, and a filled optional logs
       // its content.
       l.Info(at("m"), "t", "null", "n", nullptr, "o", std::optional<int>(), "p",
              std::optional<int>(5), "c", static_cast<const char*>(nullptr));
     },
     "msg=m t=\"null\" n=null o=null p=5 c=null\n",
     R"({"c":null,"caller":"site.cc:7","level":"info","msg":"m","n":null,"o":null,"p":5,"t":"null","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"numbers and booleans",
     [](const Logger& l) {
       // Extremes of both 64-bit types must come out digit for digit, in JSON too, without passing
       // through a double. An int8_t is a number here, not a character.
       l.Info(at("m"), "i", -42, "u", std::numeric_limits<uint64_t>::max(), "min",
              std::numeric_limits<int64_t>::min(), "i8", static_cast<int8_t>(-3), "b", true, "f",
              false);
     },
     "msg=m i=-42 u=18446744073709551615 min=-9223372036854775808 i8=-3 b=true f=false\n",
     R"({"b":true,"caller":"site.cc:7","f":false,"i":-42,"i8":-3,"level":"info","min":-9223372036854775808,"msg":"m","ts":"2020-01-02T03:04:05.5Z","u":18446744073709551615})"
     "\n"},
    {"doubles",
     [](const Logger& l) {
       // JSON has no literal for NaN or infinity, so these become the strings "NaN" and "-Inf".
       // Finite doubles are written briefly: 1.0 becomes 1, and exponents have at least two
       // digits, as in -1.5e-07.
       l.Info(at("m"), "a", 0.25, "b", 1.0, "c", 1e21, "d", -1.5e-7, "nan",
              std::numeric_limits<double>::quiet_NaN(), "inf",
              -std::numeric_limits<double>::infinity());
     },
     "msg=m a=0.25 b=1 c=1e+21 d=-1.5e-07 nan=NaN inf=-Inf\n",
     R"({"a":0.25,"b":1,"c":1e+21,"caller":"site.cc:7","d":-1.5e-07,"inf":"-Inf","level":"info","msg":"m","nan":"NaN","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"errors",
     [](const Logger& l) {
       // Errors are logged by their text and then quoted like any other text, so "eof" stays bare
       // while the texts with blanks get quotes. Wrap puts its context in front: "b" wrapped with
       // "a" gives "a: b".
       l.Info(at("m"), "err", errors::New("signature: malformed public key"), "fixed",
              Error(ErrFixed), "def", ErrFixed, "bare", errors::New("eof"), "wrapped",
              errors::Wrap(errors::New("b"), "a"));
     },
     "msg=m err=\"signature: malformed public key\" fixed=\"registry: no such entity\" "
     "def=\"registry: no such entity\" bare=eof wrapped=\"a: b\"\n",
     R"({"bare":"eof","caller":"site.cc:7","def":"registry: no such entity","err":"signature: malformed public key","fixed":"registry: no such entity","level":"info","msg":"m","ts":"2020-01-02T03:04:05.5Z","wrapped":"a: b"})"
     "\n"},
    {"values with their own text",
     [](const Logger& l) {
       // A Level passed as a value goes through String() and reads WARN, whereas the record's own
       // level key is lower case.
       l.Info(at("m"), "id", PublicKeyLike{}, "s", Named{}, "both", Both{}, "lvl",
              Level(Level::kWarn));
     },
     "msg=m id=\"qrvM3e7/AAE=\" s=\"named value\" both=from-marshal lvl=WARN\n",
     R"({"both":"from-marshal","caller":"site.cc:7","id":"qrvM3e7/AAE=","level":"info","lvl":"WARN","msg":"m","s":"named value","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"odd argument count", [](const Logger& l) { l.Info(at("m"), "a", 1, "last"); },
     "msg=m a=1 last=(MISSING)\n",
     R"j({"a":1,"caller":"site.cc:7","last":"(MISSING)","level":"info","msg":"m","ts":"2020-01-02T03:04:05.5Z"})j"
     "\n"},
    {"characters that force quotes",
     [](const Logger& l) {
       l.Info(at("m"), "eq", "a=b", "q", "say \"hi\"", "tab", "a\tb", "ctl", "\x01\x1f", "nl",
              "l1\nl2\r");
     },
     "msg=m eq=\"a=b\" q=\"say \\\"hi\\\"\" tab=\"a\\tb\" ctl=\"\\u0001\\u001f\" "
     "nl=\"l1\\nl2\\r\"\n",
     R"({"caller":"site.cc:7","ctl":"\u0001\u001f","eq":"a=b","level":"info","msg":"m","nl":"l1\nl2\r","q":"say \"hi\"","tab":"a\tb","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"characters that do not force quotes",
     [](const Logger& l) {
       // A backslash alone does not force quotes and then stays single in logfmt; it is doubled
       // only inside a quoted value. JSON doubles it regardless and also escapes '<', '>' and '&'.
       // Byte 0x7f passes unescaped in both formats, and a char is logged as text, unlike the
       // int8_t above.
       l.Info(at("m"), "bs", "a\\b", "path", "a/b:c", "del", "\x7f", "utf8",
              "caf\xc3\xa9\xf0\x9f\x94\x91", "html", "<a&b>", "ch", 'x');
     },
     "msg=m bs=a\\b path=a/b:c del=\x7f utf8=caf\xc3\xa9\xf0\x9f\x94\x91 html=<a&b> ch=x\n",
     "{\"bs\":\"a\\\\b\",\"caller\":\"site.cc:7\",\"ch\":\"x\",\"del\":\"\x7f\","
     "\"html\":\"\\u003ca\\u0026b\\u003e\",\"level\":\"info\",\"msg\":\"m\",\"path\":\"a/b:c\","
     "\"ts\":\"2020-01-02T03:04:05.5Z\",\"utf8\":\"caf\xc3\xa9\xf0\x9f\x94\x91\"}\n"},
    {"backslash in a quoted value", [](const Logger& l) { l.Info(at("m"), "v", "a\\ b"); },
     "msg=m v=\"a\\\\ b\"\n",
     R"({"caller":"site.cc:7","level":"info","msg":"m","ts":"2020-01-02T03:04:05.5Z","v":"a\\ b"})"
     "\n"},
    {"invalid UTF-8",
     [](const Logger& l) {
       l.Info(at("m"), "ff", "a\xff", "trunc", "\xe2\x82", "overlong", "\xc0\x80", "surrogate",
              "\xed\xa0\x80", "high", "\xf4\x90\x80\x80");
     },
     "msg=m ff=\"a\\ufffd\" trunc=\"\\ufffd\\ufffd\" overlong=\"\\ufffd\\ufffd\" "
     "surrogate=\"\\ufffd\\ufffd\\ufffd\" high=\"\\ufffd\\ufffd\\ufffd\\ufffd\"\n",
     R"({"caller":"site.cc:7","ff":"a\ufffd","high":"\ufffd\ufffd\ufffd\ufffd","level":"info","msg":"m","overlong":"\ufffd\ufffd","surrogate":"\ufffd\ufffd\ufffd","trunc":"\ufffd\ufffd","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"UTF-8 boundaries",
     [](const Logger& l) {
       // Values on either side of the limits. e0 80 af and f0 8f bf bf are overlong and are
       // replaced byte by byte, while e0 a0 80 (U+0800, the smallest three-byte character) and f4
       // 8f bf bf (U+10FFFF, the largest of all) pass. A genuine U+FFFD in the input is valid and
       // stays unquoted, so a decoder must not detect errors by that value alone.
       l.Info(at("m"), "o3", "\xe0\x80\xaf", "o4", "\xf0\x8f\xbf\xbf", "lone", "\x80", "max",
              "\xf4\x8f\xbf\xbf", "rep", "\xef\xbf\xbd", "first", "\xe0\xa0\x80");
     },
     "msg=m o3=\"\\ufffd\\ufffd\\ufffd\" o4=\"\\ufffd\\ufffd\\ufffd\\ufffd\" lone=\"\\ufffd\" "
     "max=\xf4\x8f\xbf\xbf rep=\xef\xbf\xbd first=\xe0\xa0\x80\n",
     "{\"caller\":\"site.cc:7\",\"first\":\"\xe0\xa0\x80\",\"level\":\"info\",\"lone\":\"\\ufffd\","
     "\"max\":\"\xf4\x8f\xbf\xbf\",\"msg\":\"m\",\"o3\":\"\\ufffd\\ufffd\\ufffd\","
     "\"o4\":\"\\ufffd\\ufffd\\ufffd\\ufffd\",\"rep\":\"\xef\xbf\xbd\","
     "\"ts\":\"2020-01-02T03:04:05.5Z\"}\n"},
    {"keys",
     [](const Logger& l) { l.Info(at("m"), "a b=c\"d\te", 1, "k\xff\xc3\xa9", 2, 7, 3, "<&>", 4); },
     "msg=m abcde=1 k\xc3\xa9=2 7=3 <&>=4\n",
     "{\"7\":3,\"\\u003c\\u0026\\u003e\":4,\"a b=c\\\"d\\te\":1,\"caller\":\"site.cc:7\","
     "\"k\\ufffd\xc3\xa9\":2,\"level\":\"info\",\"msg\":\"m\",\"ts\":\"2020-01-02T03:04:05.5Z\"}"
     "\n"},
    {"repeated keys", [](const Logger& l) { l.Info(at("m"), "k", 1, "msg", "second", "k", 2); },
     "msg=m k=1 msg=second k=2\n",
     R"({"caller":"site.cc:7","k":2,"level":"info","msg":"second","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
    {"byte order of keys",
     [](const Logger& l) { l.Info(at("m"), "b", 1, "ab", 2, "a", 3, "Z", 4); },
     "msg=m b=1 ab=2 a=3 Z=4\n",
     R"({"Z":4,"a":3,"ab":2,"b":1,"caller":"site.cc:7","level":"info","msg":"m","ts":"2020-01-02T03:04:05.5Z"})"
     "\n"},
};

class EncodingTest : public LoggingTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, Logfmt) {
  auto w = InitCapture(Format::kLogfmt, Level::kDebug);
  // The logger is taken after Initialize and has no module, which is why the expected prefix runs
  // level, caller, ts with no module key. Taking it earlier would move ts to the front.
  GetParam().call(GetLogger(""));
  EXPECT_THAT(w->Records(),
              ElementsAre(std::string("level=info caller=site.cc:7 ts=2020-01-02T03:04:05.5Z ") +
                          GetParam().logfmtTail));
}

TEST_P(EncodingTest, Json) {
  auto w = InitCapture(Format::kJson, Level::kDebug);
  GetParam().call(GetLogger(""));
  EXPECT_THAT(w->Records(), ElementsAre(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(All, EncodingTest, ::testing::ValuesIn(kEncodingCases),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores, so "UTF-8
                           // boundaries" becomes UTF_8_boundaries. The cast matters because
                           // isalnum is undefined for negative char values.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// Fractions lose their trailing zeros and vanish when zero. Times before 1970 round down to the
// second: -1 ns is second -1 plus 999999999 ns, hence 23:59:59.999999999 of the day before. 2000
// is a leap year and 2100 is not, and the last two rows cover the whole int64_t range.
TEST_F(LoggingTest, Timestamps) {
  struct Case {
    int64_t nanos;
    const char* want;
  } const cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {kFixedNow, "2020-01-02T03:04:05.5Z"},
      {1577934245000000001, "2020-01-02T03:04:05.000000001Z"},
      {1577934245123456789, "2020-01-02T03:04:05.123456789Z"},
      {1577934245120000000, "2020-01-02T03:04:05.12Z"},
      {1582934400000000000, "2020-02-29T00:00:00Z"},
      {951782400000000000, "2000-02-29T00:00:00Z"},
      {4107542399999000000, "2100-02-28T23:59:59.999Z"},
      {4107542400000000000, "2100-03-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
      {std::numeric_limits<int64_t>::max(), "2262-04-11T23:47:16.854775807Z"},
      {std::numeric_limits<int64_t>::min(), "1677-09-21T00:12:43.145224192Z"},
  };
  auto w = InitCapture(Format::kLogfmt, Level::kDebug);
  Logger l = GetLogger("");
  for (const Case& c : cases) {
    // Time is read during the log call, so setting it just before each call gives one record per
    // row, in row order.
    clockValue = c.nanos;
    l.Info(at("m"));
  }
  std::vector<std::string> records = w->Records();
  // Fatal on mismatch, because the loop below uses the same index for records and cases.
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].want);
    EXPECT_EQ(records[i],
              std::string("level=info caller=site.cc:7 ts=") + cases[i].want + " msg=m\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Loggers before and after Initialize, and With.

TEST_F(LoggingTest, EarlyLoggerDropsUntilInitializeThenLeadsWithTs) {
  Logger l = GetLogger("cmd/staking-ledger");
  // Goes past the inline check, since Error only asks whether the logger has a core, and must
  // still be dropped for lack of a destination.
  l.Error(at("before"), "k", 1);
  auto w = InitCapture(Format::kLogfmt, Level::kInfo);
  // Dropped records are not kept and replayed once a destination exists.
  EXPECT_THAT(w->Records(), IsEmpty());
  // A logger bound by Initialize leads with ts, level, module, caller; compare the order in the
  // next test.
  l.Error(at("failed to write staking genesis to json"), "err",
          errors::New("open out.json: permission denied"));
  EXPECT_THAT(w->Records(),
              ElementsAre("ts=2020-01-02T03:04:05.5Z level=error module=cmd/staking-ledger "
                          "caller=site.cc:7 msg=\"failed to write staking genesis to json\" "
                          "err=\"open out.json: permission denied\"\n"));
}

// Counterpart of the early logger: taken after Initialize, the record leads with level, module,
// caller and puts ts last, just before the message.
TEST_F(LoggingTest, LateLoggerLeadsWithLevel) {
  auto w = InitCapture(Format::kLogfmt, Level::kInfo);
  GetLogger("stakinggenesis").Info(at("loaded"), "n", 3);
  EXPECT_THAT(w->Records(), ElementsAre("level=info module=stakinggenesis caller=site.cc:7 "
                                        "ts=2020-01-02T03:04:05.5Z msg=loaded n=3\n"));
}

TEST_F(LoggingTest, JsonErrorRecordOfTheTool) {
  // An early logger here gives the same layout a late one would, because JSON sorts its keys and
  // the difference in leading order disappears.
  Logger l = GetLogger("cmd/staking-ledger");
  auto w = InitCapture(Format::kJson, Level::kInfo);
  l.Error(at("failed to write staking genesis to json"), "err", errors::New("disk <full>"));
  EXPECT_THAT(w->Records(),
              ElementsAre(R"({"caller":"site.cc:7","err":"disk \u003cfull\u003e","level":"error",)"
                          R"("module":"cmd/staking-ledger","msg":"failed to write staking )"
                          R"(genesis to json","ts":"2020-01-02T03:04:05.5Z"})"
                          "\n"));
}

TEST_F(LoggingTest, WithAddsPairsAfterTheContext) {
  Logger early = GetLogger("stakinggenesis");
  // Derived before Initialize from a logger that is not yet bound, so the children must be bound
  // along with their parent. Pairs of chained With calls add up, and each call completes its own
  // odd key: "odd" becomes odd=(MISSING) instead of taking the next key or message as its value.
  Logger earlyChild = early.With("entity", "a b", "n", 1).With("odd");
  auto w = InitCapture(Format::kLogfmt, Level::kDebug);
  Logger late = GetLogger("vorla-node");
  Logger lateChild = late.With("entity", PublicKeyLike{});
  earlyChild.Info(at("m"), "k", "v");
  lateChild.Info(at("m"), "k", "v");
  EXPECT_THAT(w->Records(),
              ElementsAre("ts=2020-01-02T03:04:05.5Z level=info module=stakinggenesis "
                          "caller=site.cc:7 entity=\"a b\" n=1 odd=(MISSING) msg=m k=v\n",
                          "level=info module=vorla-node caller=site.cc:7 "
                          "ts=2020-01-02T03:04:05.5Z entity=\"qrvM3e7/AAE=\" msg=m k=v\n"));
}

TEST_F(LoggingTest, WithKeepsTheParentLevelOfItsMoment) {
  Logger parent = GetLogger("cmd/staking-ledger");  // DEBUG until Initialize
  // Copies the level of this moment, kDebug, and keeps it when Initialize later raises the parent
  // to kError.
  Logger frozen = parent.With("k", 1);
  // The "cmd" prefix moves the parent to kError. The Info calls below then differ: the parent
  // drops its own, frozen still passes at kDebug and also meets the kInfo default, and afterInit
  // has copied kError and writes only its Error call.
  auto w = InitCapture(Format::kLogfmt, Level::kInfo,
                       std::map<std::string, Level>{{"cmd", Level::kError}});
  Logger afterInit = parent.With("k", 2);
  parent.Info(at("parent"));
  frozen.Info(at("frozen"));
  afterInit.Info(at("after"));
  afterInit.Error(at("after error"));
  EXPECT_THAT(w->Records(),
              ElementsAre("ts=2020-01-02T03:04:05.5Z level=info module=cmd/staking-ledger "
                          "caller=site.cc:7 k=1 msg=frozen\n",
                          "ts=2020-01-02T03:04:05.5Z level=error module=cmd/staking-ledger "
                          "caller=site.cc:7 k=2 msg=\"after error\"\n"));
}

TEST_F(LoggingTest, EmptyModuleHasNoModuleKey) {
  Logger early = GetLogger("");
  // An empty key in the level map governs the logger with the empty module name: Warn passes and
  // Info is dropped, although the default level is kDebug.
  auto w =
      InitCapture(Format::kLogfmt, Level::kDebug, std::map<std::string, Level>{{"", Level::kWarn}});
  early.Warn(at("e"));
  GetLogger("").Warn(at("l"));
  GetLogger("").Info(at("dropped by the empty prefix"));
  EXPECT_THAT(w->Records(),
              ElementsAre("ts=2020-01-02T03:04:05.5Z level=warn caller=site.cc:7 msg=e\n",
                          "level=warn caller=site.cc:7 ts=2020-01-02T03:04:05.5Z msg=l\n"));
}

TEST_F(LoggingTest, CallerIsTheCallingStatement) {
  auto w = InitCapture(Format::kLogfmt, Level::kDebug);
  // The derived logger shows that With does not disturb the recorded call site. The next call and
  // its __LINE__ must share one source line, which is why formatting is switched off there;
  // splitting them would make the expected number wrong. The path is cut to its last element, and
  // a path without a slash is kept whole.
  Logger l = GetLogger("").With("w", 1);
  // clang-format off
  l.Info("here"); const int line = __LINE__;
  // clang-format on
  l.Info(Message("m", "no-slash.cc", 12));
  EXPECT_THAT(w->Records(),
              ElementsAre("level=info caller=logging_test.cc:" + std::to_string(line) +
                              " ts=2020-01-02T03:04:05.5Z w=1 msg=here\n",
                          "level=info caller=no-slash.cc:12 ts=2020-01-02T03:04:05.5Z w=1 "
                          "msg=m\n"));
}

TEST_F(LoggingTest, DefaultLoggerDiscards) {
  // The destination is live at kDebug, so an empty capture can only come from the default Logger
  // and from the child that With derives from it.
  auto w = InitCapture(Format::kLogfmt, Level::kDebug);
  Logger none;
  none.Error(at("m"));
  none.With("k", 1).Error(at("m"));
  EXPECT_THAT(w->Records(), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Levels: the logger's own level, then the default level.

TEST_F(LoggingTest, LevelGates) {
  using Modules = std::optional<std::map<std::string, Level>>;
  // A record must pass two gates, the logger's own level and the default. In "longest prefix below
  // default", "cmd/staking" (kDebug) beats "cmd" (kError), yet the kInfo default still removes
  // Debug, giving "IWE". A module level can therefore make a logger quieter than the default but
  // never more verbose.
  struct Case {
    const char* name;
    Level defaultLevel;
    // An absent map and an empty one are separate inputs, and both must leave just the default
    // level in force.
    Modules modules;
    const char* module;
    const char* want;  // first letters of the levels written
  } const cases[] = {
      {"default debug", Level::kDebug, std::nullopt, "x", "DIWE"},
      {"default info", Level::kInfo, std::nullopt, "x", "IWE"},
      {"default error", Level::kError, std::nullopt, "x", "E"},
      {"empty map", Level::kWarn, Modules(std::in_place), "x", "WE"},
      {"prefix above default", Level::kInfo, Modules({{"cmd", Level::kError}}),
       "cmd/staking-ledger", "E"},
      {"other module keeps default", Level::kInfo, Modules({{"cmd", Level::kError}}),
       "stakinggenesis", "IWE"},
      {"longest prefix below default", Level::kInfo,
       Modules({{"cmd", Level::kError}, {"cmd/staking", Level::kDebug}}), "cmd/staking-ledger",
       "IWE"},
      {"longest prefix above shorter", Level::kDebug,
       Modules({{"cmd", Level::kDebug}, {"cmd/staking", Level::kWarn}}), "cmd/staking-ledger",
       "WE"},
      {"key equal to module", Level::kDebug, Modules({{"cmd/staking-ledger", Level::kWarn}}),
       "cmd/staking-ledger", "WE"},
      {"key longer than module", Level::kDebug, Modules({{"cmd/staking-ledger2", Level::kError}}),
       "cmd/staking-ledger", "DIWE"},
      {"prefix is by bytes not path elements", Level::kDebug, Modules({{"stak", Level::kError}}),
       "stakinggenesis", "E"},
      {"module below default still filtered", Level::kWarn, Modules({{"x", Level::kDebug}}), "x",
       "WE"},
  };
  // Calls run from lowest to highest level, which fixes the letter order in the want strings.
  auto calls = [](const Logger& l) {
    l.Debug(at("m"));
    l.Info(at("m"));
    l.Warn(at("m"));
    l.Error(at("m"));
  };
  auto written = [](CaptureWriter& w) {
    std::string got;
    for (const std::string& r : w.Records()) {
      // Skips the six characters of "level=" and takes the next letter. A record without the key
      // gives '?', so the comparison fails visibly instead of reading from a bad position.
      size_t p = r.find("level=");
      got += p == std::string::npos ? '?' : static_cast<char>(std::toupper(r[p + 6]));
    }
    return got;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each Initialize in the loop needs its own reset.
    // Every case runs twice, because early loggers get their level from Initialize and late ones
    // from GetLogger.
    internal::ResetForTest();
    Logger early = GetLogger(c.module);
    auto w = InitCapture(Format::kLogfmt, c.defaultLevel, c.modules);
    calls(early);
    EXPECT_EQ(written(*w), c.want) << "logger taken before Initialize";
    internal::ResetForTest();
    w = InitCapture(Format::kLogfmt, c.defaultLevel, c.modules);
    calls(GetLogger(c.module));
    EXPECT_EQ(written(*w), c.want) << "logger taken after Initialize";
  }
}

// A discarded call computes nothing: no value text, no time, no call site.
TEST_F(LoggingTest, DiscardedCallsComputeNothing) {
  Logger early = GetLogger("cmd/x");
  Counted::renders = 0;
  clockReads = 0;
  // The argument wrapper is built here, as Error has no inline level check, so the zero count
  // below also requires that wrapping a value does not render it.
  early.Error(at("before Initialize"), "v", Counted{});
  auto w = InitCapture(Format::kLogfmt, Level::kWarn,
                       std::map<std::string, Level>{{"cmd", Level::kError}, {"q", Level::kDebug}});
  // Stopped by the logger's own level, kError through the "cmd" prefix.
  early.Warn(at("below the logger's level"), "v", Counted{});
  // Passes its own level, kDebug for "q", and has to be stopped by the kWarn default before any
  // text or time is computed.
  GetLogger("q").Info(at("below the default level"), "v", Counted{});
  EXPECT_EQ(Counted::renders, 0);
  EXPECT_EQ(clockReads, 0);
  EXPECT_THAT(w->Records(), IsEmpty());
  early.Error(at("written"), "v", Counted{});
  // One written record renders its value once and reads the clock once, which also proves that the
  // counters work.
  EXPECT_EQ(Counted::renders, 1);
  EXPECT_EQ(clockReads, 1);
  EXPECT_EQ(w->Records().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Initialize.

TEST_F(LoggingTest, SecondInitializeFailsAndChangesNothing) {
  Logger l = GetLogger("m");
  auto first = InitCapture(Format::kLogfmt, Level::kWarn);
  auto second = std::make_shared<CaptureWriter>();
  // Differs from the first call in writer, format and level, so a change of any of them would show
  // in the checks below.
  EXPECT_THAT(Initialize(second, Format::kJson, Level::kDebug, std::nullopt),
              HasError(ErrAlreadyInitialized));
  EXPECT_THAT(Initialize(nullptr, Format::kLogfmt, Level::kDebug, std::nullopt),
              ErrorText("logging: already initialized"));
  // Still below kWarn, so a level taken over from the failed call would let this record through.
  l.Info(at("dropped"));
  GetLogger("m").Warn(at("kept"));
  // The logfmt beginning shows that the format held as well, and the single record that the Info
  // call was dropped.
  EXPECT_THAT(first->Records(), ElementsAre(StartsWith("level=warn module=m ")));
  EXPECT_THAT(second->Records(), IsEmpty());
}

TEST_F(LoggingTest, UnsupportedFormatFailsAndChangesNothing) {
  Logger early = GetLogger("m");
  auto w = std::make_shared<CaptureWriter>();
  // 2 lies just past kJson. The failure must not use up the one permitted Initialize, nor forget
  // the loggers waiting to be bound.
  EXPECT_THAT(Initialize(w, Format(2), Level::kInfo, std::nullopt),
              ErrorText("logging: unsupported log format: 2"));
  early.Info(at("still dropped"));
  EXPECT_THAT(Initialize(w, Format::kLogfmt, Level::kInfo, std::nullopt), IsOk());
  // Taken before the failed attempt, yet bound by the later successful one; its record leads with
  // ts, as for any early logger.
  early.Info(at("bound"));
  EXPECT_THAT(w->Records(), ElementsAre(StartsWith("ts=2020-01-02T03:04:05.5Z level=info")));
}

TEST_F(LoggingTest, AbsentWriterDiscardsEverything) {
  Logger early = GetLogger("m");
  // Without a destination there is no encoder, so the format is not looked at.
  EXPECT_THAT(Initialize(nullptr, Format(9), Level::kDebug, std::nullopt), IsOk());
  // Zeroed after Initialize so that only the log calls below are counted. Error passes the inline
  // check, so the zero shows that no record is started without a destination.
  clockReads = 0;
  early.Error(at("m"));
  GetLogger("n").Error(at("m"), "k", 1);
  early.With("k", 1).Error(at("m"));
  EXPECT_EQ(clockReads, 0);
  // Initialising without a writer still counts as the one call, so a real destination cannot be
  // supplied afterwards.
  EXPECT_THAT(
      Initialize(std::make_shared<CaptureWriter>(), Format::kLogfmt, Level::kDebug, std::nullopt),
      HasError(ErrAlreadyInitialized));
}

// Every logger taken while another thread initialises ends up bound, whichever came first.
TEST_F(LoggingTest, LoggersTakenDuringInitializeAreBound) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  auto w = std::make_shared<CaptureWriter>();
  // Sized before the threads start, and each thread appends only to its own inner vector, so no
  // lock is needed.
  std::vector<std::vector<Logger>> loggers(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Threads spin here so that their GetLogger calls start together with Initialize rather than
      // finishing before it.
      while (!go.load()) {
      }
      for (int i = 0; i < kPerThread; ++i) {
        loggers[t].push_back(GetLogger("t"));
      }
    });
  }
  // Released immediately before Initialize to make the two overlap; the test must hold for
  // whichever order each GetLogger lands in.
  go = true;
  EXPECT_THAT(Initialize(w, Format::kLogfmt, Level::kDebug, std::nullopt), IsOk());
  // All threads must finish before their vectors are read.
  for (std::thread& t : threads) {
    t.join();
  }
  for (const auto& ls : loggers) {
    for (const Logger& l : ls) {
      l.Info(at("m"));
    }
  }
  // One record per logger, 4 * 50 = 200; a logger that missed its binding would lower the count.
  EXPECT_EQ(w->Records().size(), static_cast<size_t>(kThreads * kPerThread));
}

// ---------------------------------------------------------------------------------------------
// The file-descriptor writer.

class FdWriterTest : public LoggingTest {
 protected:
  // Prepares a file that already has a line and reopens it for appending, so that a writer that
  // truncated or overwrote it would be noticed.
  void SetUp() override {
    LoggingTest::SetUp();
    path_ = ::testing::TempDir() + "logging_test_XXXXXX";
    // mkstemp replaces the XXXXXX in place, so path_ holds the real file name from here on.
    int fd = mkstemp(path_.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "old\n", 4), 4);
    close(fd);
    // With O_APPEND each write goes to the current end of the file, as the writer's contract
    // expects of a log file.
    fd_ = open(path_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // The writer never closes the descriptor, so the fixture does. Threads that log must have been
    // joined by now, since the module is reset only after the close.
    close(fd_);
    unlink(path_.c_str());
    LoggingTest::TearDown();
  }
  // Reads the file through a separate stream, dropping the newlines. The line written by SetUp
  // comes first.
  std::vector<std::string> Lines() {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  std::string path_;
  // TearDown runs even when SetUp stops early; -1 then makes close fail instead of closing some
  // other descriptor.
  int fd_ = -1;
};

TEST_F(FdWriterTest, AppendsWholeRecords) {
  ASSERT_THAT(Initialize(NewFdWriter(fd_), Format::kLogfmt, Level::kDebug, std::nullopt), IsOk());
  GetLogger("m").Info(at("one"));
  EXPECT_THAT(Lines(), ElementsAre("old",
                                   "level=info module=m caller=site.cc:7 "
                                   "ts=2020-01-02T03:04:05.5Z msg=one"));
}

TEST_F(FdWriterTest, ConcurrentRecordsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  ASSERT_THAT(Initialize(NewFdWriter(fd_), Format::kJson, Level::kDebug, std::nullopt), IsOk());
  Logger l = GetLogger("m");
  // Makes each record more than 300 bytes long, so that a record written in pieces would be more
  // likely to show as mixed lines.
  const std::string padding(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        l.Info(at("m"), "t", t, "i", i, "pad", padding);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  std::vector<std::string> lines = Lines();
  // One line from SetUp plus 4 * 200 records, 801 in all. Fatal, because the loop below assumes
  // one record per line.
  ASSERT_EQ(lines.size(), static_cast<size_t>(1 + kThreads * kPerThread));
  // The next index expected from each thread.
  std::vector<int> next(kThreads, 0);
  for (size_t k = 1; k < lines.size(); ++k) {
    int t = -1, i = -1;
    // JSON keys are sorted, so "i" directly follows "caller" and can be parsed at a fixed place.
    ASSERT_EQ(std::sscanf(lines[k].c_str(), R"({"caller":"site.cc:7","i":%d,)", &i), 1) << lines[k];
    // The closing quote in the pattern keeps it from matching the "ts" key.
    size_t tp = lines[k].find("\"t\":");
    ASSERT_NE(tp, std::string::npos) << lines[k];
    // Skips the four characters of "t": and reads one digit, which limits kThreads to 10.
    t = lines[k][tp + 4] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << lines[k];
    // Rebuilds the entire line from the two parsed numbers, so a stray byte from another record
    // anywhere in it fails the test.
    EXPECT_EQ(lines[k], R"({"caller":"site.cc:7","i":)" + std::to_string(i) +
                            R"(,"level":"info","module":"m","msg":"m","pad":")" + padding +
                            R"(","t":)" + std::to_string(t) + R"(,"ts":"2020-01-02T03:04:05.5Z"})");
    // Threads may interleave freely, but each one's indexes must run 0, 1, 2 and so on. Together
    // with the line count this rules out lost and repeated records.
    EXPECT_EQ(i, next[t]++) << "records of one thread keep their order";
  }
}

// ---------------------------------------------------------------------------------------------
// Whole records of the tool's loggers, byte for byte.

void runToolScenario(Format format) {
  // Lets the scenario run twice within one test. It sets just clockValue, so it needs testClock
  // already installed by the fixture.
  internal::ResetForTest();
  clockValue = kFixedNow;
  Logger cmd = GetLogger("cmd/staking-ledger");
  Logger builder = GetLogger("stakinggenesis");
  Logger common = GetLogger("vorla-node");
  cmd.Info(at("dropped before Initialize"));
  auto w = std::make_shared<CaptureWriter>();
  // A failing ASSERT leaves only this function, which has to return void for that reason; the
  // caller carries on with the next format.
  ASSERT_THAT(Initialize(w, format, Level::kInfo, std::nullopt), IsOk());
  // Below the kInfo default, so it must not appear in the output.
  common.Debug(
      Message("common initialization complete", "src/vorla-node/cmd/common/common.cc", 61));
  builder.Info(Message("loaded entity", "src/stakinggenesis/entities.cc", 88), "path",
               "/tmp/entities/alpha", "id", PublicKeyLike{});
  // The extra pair comes from a derived logger, and the empty reason covers an empty value in a
  // full record.
  builder.With("entity", "beta")
      .Warn(Message("skipping", "src/stakinggenesis/entities.cc", 95), "reason", "");
  cmd.Error(Message("failed to write staking genesis to json", "src/cmd/staking_genesis.cc", 140),
            "err", errors::New("open /out/genesis.json: permission denied"));
  // One nanosecond later gives 05.500000001Z, which tells this record's time from the earlier
  // ones.
  clockValue = kFixedNow + 1;
  // Taken after Initialize, unlike the three above, so the logfmt output covers both orders of
  // leading keys.
  GetLogger("late/module")
      .Info(Message("after", "late.cc", 1), "n", 18, "ok", true, "none", nullptr);
  // Compares all records joined, so their order counts too. Each format has its own golden file,
  // and a change to the record layout has to be reflected in both.
  testing::ExpectGolden(
      std::string(VORLA_TESTDATA_DIR) + "/" +
          (format == Format::kJson ? "tool_records.json.golden" : "tool_records.logfmt.golden"),
      w->Joined());
}

TEST_F(LoggingTest, ToolRecordsGolden) {
  runToolScenario(Format::kLogfmt);
  runToolScenario(Format::kJson);
}

}  // namespace
}  // namespace vorla::logging
