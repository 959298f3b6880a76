/*
 * Exercises flag registration, sharing and parsing, checking printed values, leftover arguments
 * and exact error texts. A parse writes straight into the flags, so the tables that use TestSet
 * build a new one for each row; a shared one would carry values and changed marks into the next.
 * Other tests keep one set over several parses to see what a failed parse leaves behind.
 */
#include "platform/cli/flag.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "testing/matchers.h"

namespace vorla::cli {
namespace {

using errors::ErrorText;
using errors::IsOk;

// FoldedColor is a value type with its own case-folding parse and print, held through the
// adapter.
struct FoldedColor {
  std::string name = "red";
  std::string String() const { return name; }
  // Folds a copy and stores it last, so a refused word leaves `name` as it was, in line with the
  // rule that a failed Flag::Set changes nothing. `GREEN` is stored as `green`.
  Status Set(std::string_view text) {
    std::string folded(text);
    for (char& ch : folded) {
      // std::tolower is undefined for negative values other than EOF, which a plain char may hold
      // for bytes above 0x7f, hence the cast to unsigned char.
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (folded != "red" && folded != "green") {
      return errors::New("color: invalid color: '" + std::string(text) + "'");
    }
    name = folded;
    return errors::Ok();
  }
  std::string Type() const { return "[red,green]"; }
};
// These pin both sides of the concept: a type with String, Set and Type qualifies, a bare
// std::string does not.
static_assert(FlagValue<FoldedColor>);
static_assert(!FlagValue<std::string>);

// Two boolean shorthands, `v` and `d`, allow runs such as `-vd`, while `n` and `c` take a value,
// so a run can end in one. No flag uses `x`, which the unknown-shorthand rows rely on.
struct TestSet {
  FlagSet fs{"test"};
  TestSet() {
    fs.String("name", "anon", "a name", 'n');
    fs.Bool("verbose", false, "verbose output", 'v');
    fs.Bool("dry_run", false, "dry run", 'd');
    fs.Int64("count", 7, "a count", 'c');
    fs.Var(FoldedColor{}, "color", "a color");
    fs.StringToString("levels", {{"x", "0"}}, "levels");
  }
  // `name` must be registered: Lookup gives null for an unknown name, and the result is
  // dereferenced at once.
  std::string value(std::string_view name) const { return fs.Lookup(name)->Get().String(); }
};

// In `-vnx`, `v` becomes true and `n` takes the rest, `x`, as its value. A flag that needs a value
// takes the next word whatever it looks like, so `--name -v` stores `-v` and leaves `verbose`
// false. The first accepted map value discards the default `x=0` and later ones merge by key, so
// `a=1,b=2` then `c=3,a=4` prints `[a=4,b=2,c=3]`.
TEST(FlagSetParseTest, Forms) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // printed values after parsing
  } const kCases[] = {
      {"long equals", {"--name=x"}, {}, {{"name", "x"}}},
      {"long separate", {"--name", "x"}, {}, {{"name", "x"}}},
      {"value that looks like a flag",
       {"--name", "-v"},
       {},
       {{"name", "-v"}, {"verbose", "false"}}},
      {"empty value", {"--name="}, {}, {{"name", ""}}},
      {"value with equals", {"--name=a=b"}, {}, {{"name", "a=b"}}},
      {"shorthand separate", {"-n", "x"}, {}, {{"name", "x"}}},
      {"shorthand attached", {"-nx"}, {}, {{"name", "x"}}},
      {"shorthand equals", {"-n=x"}, {}, {{"name", "x"}}},
      {"bool alone", {"--verbose"}, {}, {{"verbose", "true"}}},
      {"bool false", {"--verbose=false"}, {}, {{"verbose", "false"}}},
      {"bool does not take the next word",
       {"--verbose", "false"},
       {"false"},
       {{"verbose", "true"}}},
      {"bool shorthand", {"-v"}, {}, {{"verbose", "true"}, {"dry_run", "false"}}},
      {"bool shorthand run", {"-vd"}, {}, {{"verbose", "true"}, {"dry_run", "true"}}},
      {"run ending in a value", {"-vnx"}, {}, {{"verbose", "true"}, {"name", "x"}}},
      {"run ending before a value", {"-vn", "x"}, {}, {{"verbose", "true"}, {"name", "x"}}},
      {"bool shorthand equals", {"-v=false"}, {}, {{"verbose", "false"}}},
      {"interspersed",
       {"a", "--verbose", "b", "-c", "3", "c"},
       {"a", "b", "c"},
       {{"verbose", "true"}, {"count", "3"}}},
      {"double dash ends flags",
       {"--verbose", "--", "--name", "x", "-v"},
       {"--name", "x", "-v"},
       {{"name", "anon"}}},
      {"lone dash is positional", {"-", "--name", "x"}, {"-"}, {{"name", "x"}}},
      {"empty word is positional", {""}, {""}, {}},
      {"hex integer", {"--count", "0x10"}, {}, {{"count", "16"}}},
      {"underscored integer", {"--count=1_000"}, {}, {{"count", "1000"}}},
      {"negative integer", {"-c", "-5"}, {}, {{"count", "-5"}}},
      {"adapted value", {"--color", "GREEN"}, {}, {{"color", "green"}}},
      {"repeated scalar keeps the last", {"--name=a", "-n", "b"}, {}, {{"name", "b"}}},
      {"map replaces its default, then adds",
       {"--levels", "a=1,b=2", "--levels=c=3,a=4"},
       {},
       {{"levels", "[a=4,b=2,c=3]"}}},
      {"defaults",
       {},
       {},
       {{"name", "anon"}, {"count", "7"}, {"color", "red"}, {"levels", "[x=0]"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestSet t;
    Result<std::vector<std::string>> rest = t.fs.Parse(c.args);
    // Fatal, because the next line dereferences the result; a failure here also skips the
    // remaining rows.
    ASSERT_THAT(rest, IsOk());
    EXPECT_EQ(*rest, c.positional);
    for (const auto& [flag, want] : c.values) {
      EXPECT_EQ(t.value(flag), want) << flag;
    }
  }
}

// A rejected value is reported under the flag's long name even when the shorthand was typed, so
// `-c` appears as `--count`, but a missing value is reported as typed, `-n` or `-vn`. Names are
// case-sensitive, so `--Name` is unknown. 9223372036854775808 is 2^63, one above the largest
// int64.
TEST(FlagSetParseTest, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } const kCases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"a", "--Name=x"}, "unknown flag: --Name"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vx"}, "unknown shorthand flag: 'x' in -vx"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"-vn"}, "flag needs an argument: -vn"},
      {{"---name"}, "bad flag syntax: ---name"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--count", "1e10"},
       R"(invalid argument "1e10" for "--count" flag: parsing "1e10": invalid syntax)"},
      {{"-c", "9223372036854775808"},
       R"(invalid argument "9223372036854775808" for "--count" flag: parsing "9223372036854775808": value out of range)"},
      {{"--count="}, R"(invalid argument "" for "--count" flag: parsing "": invalid syntax)"},
      {{"--verbose=maybe"},
       R"(invalid argument "maybe" for "--verbose" flag: parsing "maybe": invalid syntax)"},
      {{"--color", "blue"},
       R"(invalid argument "blue" for "--color" flag: color: invalid color: 'blue')"},
      {{"--levels", "a=1,b"},
       R"(invalid argument "a=1,b" for "--levels" flag: "b" must be formatted as key=value)"},
      {{"--count", "tab\there"},
       R"(invalid argument "tab\there" for "--count" flag: parsing "tab\there": invalid syntax)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    TestSet t;
    EXPECT_THAT(t.fs.Parse(c.args), ErrorText(c.err));
  }
}

// A set that refuses other arguments takes every form of flag, but no word that is not a flag
// or a flag's value; a boolean word gets the hint of the form a boolean flag takes.
TEST(FlagSetParseTest, RefusedArguments) {
  // The hint names the boolean flag just before the refused word, the last one of a run: `-vd
  // True` suggests `--dry_run=True`. After a flag's value, as in `--name x false`, it falls back
  // to the placeholder `--flag`. In `x --nope` the refused word comes first, so the unknown flag
  // is not reported.
  struct Case {
    std::vector<std::string> args;
    const char* err;  // null: accepted
  } const kCases[] = {
      {{}, nullptr},
      {{"--verbose=false", "--name", "false", "-n", "x", "-c", "-5", "-vd"}, nullptr},
      {{"--verbose", "--"}, nullptr},
      {{"--verbose", "false"},
       R"(unexpected argument "false" (a boolean flag takes its value as --verbose=false))"},
      {{"-v", "0"}, R"(unexpected argument "0" (a boolean flag takes its value as --verbose=0))"},
      {{"-vd", "True"},
       R"(unexpected argument "True" (a boolean flag takes its value as --dry_run=True))"},
      {{"--name", "x", "false"},
       R"(unexpected argument "false" (a boolean flag takes its value as --flag=false))"},
      {{"--verbose", "file.json"}, R"(unexpected argument "file.json")"},
      {{"--name", "a.json", "b.json"}, R"(unexpected argument "b.json")"},
      {{"x", "--nope"}, R"(unexpected argument "x")"},
      {{"-"}, R"(unexpected argument "-")"},
      {{""}, R"(unexpected argument "")"},
      {{"e\x1b[2J"}, R"(unexpected argument "e\x1b[2J")"},
      {{"--", "run"}, R"(unexpected argument "run" after "--")"},
      {{"--verbose", "--", "--name", "x"}, R"(unexpected argument "--name" after "--")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err == nullptr ? "accepted" : c.err);
    TestSet t;
    Result<std::vector<std::string>> rest = t.fs.Parse(c.args, /*refuseArgs=*/true);
    if (c.err == nullptr) {
      ASSERT_THAT(rest, IsOk());
      EXPECT_TRUE(rest->empty());
    } else {
      EXPECT_THAT(rest, ErrorText(c.err));
    }
  }
}

TEST(FlagSetParseTest, RejectedValueLeavesFlagUnchanged) {
  TestSet t;
  EXPECT_THAT(t.fs.Parse(std::vector<std::string>{"--count", "x"}),
              ErrorText(R"(invalid argument "x" for "--count" flag: parsing "x": invalid syntax)"));
  EXPECT_EQ(t.value("count"), "7");
  EXPECT_FALSE(t.fs.Lookup("count")->Changed());
  // An accepted map value replaces the default, so this checks that a refused one has not already
  // cleared `x=0`.
  EXPECT_THAT(
      t.fs.Parse(std::vector<std::string>{"--levels", "bad"}),
      ErrorText(
          R"(invalid argument "bad" for "--levels" flag: "bad" must be formatted as key=value)"));
  EXPECT_EQ(t.value("levels"), "[x=0]");

  // The same set still parses after the failures. DefValue stays `7` because it was printed at
  // registration.
  ASSERT_THAT(t.fs.Parse(std::vector<std::string>{"--count", "8"}), IsOk());
  EXPECT_TRUE(t.fs.Lookup("count")->Changed());
  EXPECT_EQ(t.fs.Lookup("count")->DefValue(), "7");
}

TEST(FlagSetTest, AddFlagSetSharesFlags) {
  FlagSet a("a");
  a.String("shared", "one", "shared flag", 's');
  FlagSet b("b");
  b.String("own", "mine", "own flag");
  b.String("shared", "other", "same name, kept");
  // `b` already has a `shared`, so it keeps its own and skips the one from `a`.
  b.AddFlagSet(a);
  EXPECT_EQ(b.Lookup("shared")->DefValue(), "other");

  // Order matters: `c` takes `shared` from `a` first, so adding `b` brings in only `own`. Parsing
  // through `c` writes into the flags that `a` and `b` hold, so `-s two` shows up in `a`, while
  // the separate `shared` of `b` stays `other`.
  FlagSet c("c");
  c.AddFlagSet(a);
  c.AddFlagSet(b);
  ASSERT_THAT(c.Parse(std::vector<std::string>{"-s", "two", "--own", "x"}), IsOk());
  EXPECT_EQ(a.Lookup("shared")->Get().String(), "two");
  EXPECT_EQ(b.Lookup("own")->Get().String(), "x");
  EXPECT_EQ(b.Lookup("shared")->Get().String(), "other");
  ASSERT_EQ(c.Flags().size(), 2u);
  EXPECT_EQ(c.Flags()[0]->Name(), "shared");
  EXPECT_EQ(c.Flags()[1]->Name(), "own");
}

TEST(FlagSetTest, HiddenFlagsAreStillAccepted) {
  FlagSet fs;
  fs.Bool("debug.secret", false, "unsafe");
  fs.MarkHidden("debug.secret");
  EXPECT_TRUE(fs.Lookup("debug.secret")->Hidden());
  ASSERT_THAT(fs.Parse(std::vector<std::string>{"--debug.secret"}), IsOk());
  EXPECT_EQ(fs.Lookup("debug.secret")->Get().String(), "true");
}

// The references returned at registration point at the values the flags own, so reading them after
// Parse shows what was parsed. Flags hold their values by pointer, so registering more flags does
// not move them.
TEST(FlagSetTest, TypedRegistrations) {
  FlagSet fs;
  auto& s = fs.String("s", "file", "");
  auto& b = fs.Bool("b", true, "");
  auto& i = fs.Int("i", -1, "");
  auto& i64 = fs.Int64("i64", 100, "");
  auto& u32 = fs.Uint32("u32", 0, "");
  auto& u64 = fs.Uint64("u64", 0, "");
  auto& m = fs.StringToString("m", {}, "");
  auto& color = fs.Var(FoldedColor{}, "color", "");
  struct Row {
    const char* name;
    const char* type;
    const char* def;
  } const kRows[] = {
      {"s", "string", "file"},       {"b", "bool", "true"},           {"i", "int", "-1"},
      {"i64", "int64", "100"},       {"u32", "uint32", "0"},          {"u64", "uint64", "0"},
      {"m", "stringToString", "[]"}, {"color", "[red,green]", "red"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const Flag* f = fs.Lookup(r.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Get().Type(), r.type);
    EXPECT_EQ(f->DefValue(), r.def);
    EXPECT_EQ(f->IsBool(), std::string_view(r.type) == "bool");
  }
  // Covers the smallest int, binary `0b11` as 3, and the largest uint32 and uint64. In `--m=k=v`
  // the first `=` ends the flag name, and the rest, `k=v`, is the map entry.
  ASSERT_THAT(fs.Parse(std::vector<std::string>{"--s=x", "--b=0", "--i=-2147483648", "--i64=0b11",
                                                "--u32=4294967295", "--u64=0xffffffffffffffff",
                                                "--m=k=v", "--color=green"}),
              IsOk());
  EXPECT_EQ(s.Get(), "x");
  EXPECT_FALSE(b.Get());
  EXPECT_EQ(i.Get(), INT32_MIN);
  EXPECT_EQ(i64.Get(), 3);
  EXPECT_EQ(u32.Get(), UINT32_MAX);
  EXPECT_EQ(u64.Get(), UINT64_MAX);
  EXPECT_EQ(m.Get(), (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(color.name, "green");

  // 2147483648 is 2^31 and 4294967296 is 2^32, each one past its type's largest value. A sign on
  // an unsigned flag is a syntax error, not a range error.
  struct Bad {
    const char* arg;
    const char* err;
  } const kBad[] = {
      {"--i=2147483648",
       R"(invalid argument "2147483648" for "--i" flag: parsing "2147483648": value out of range)"},
      {"--u32=4294967296",
       R"(invalid argument "4294967296" for "--u32" flag: parsing "4294967296": value out of range)"},
      {"--u32=-1", R"(invalid argument "-1" for "--u32" flag: parsing "-1": invalid syntax)"},
      {"--u64=+1", R"(invalid argument "+1" for "--u64" flag: parsing "+1": invalid syntax)"},
  };
  for (const Bad& c : kBad) {
    SCOPED_TRACE(c.arg);
    EXPECT_THAT(fs.Parse(std::vector<std::string>{c.arg}), ErrorText(c.err));
  }
}

// EXPECT_DEATH runs its block in a child process, so the abort does not end the test program, and
// matches the text as a regular expression against the child's stderr. The first block clashes by
// name although the value types differ; the second has distinct names and clashes only on `v`.
TEST(FlagSetDeathTest, DuplicateRegistrationAborts) {
  EXPECT_DEATH(
      {
        FlagSet fs("set");
        fs.Bool("verbose", false, "");
        fs.String("verbose", "", "");
      },
      "cli: flag \"verbose\" redefined in flag set \"set\"");
  EXPECT_DEATH(
      {
        FlagSet fs("set");
        fs.Bool("verbose", false, "", 'v');
        fs.Bool("version", false, "", 'v');
      },
      "cli: shorthand \"v\" of flag \"version\" already used");
  EXPECT_DEATH(
      {
        FlagSet fs("set");
        fs.MarkHidden("nope");
      },
      "cli: cannot hide unknown flag \"nope\"");
}

}  // namespace
}  // namespace vorla::cli
