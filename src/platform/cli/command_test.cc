/*
 * Checks command trees end to end: an App is built, a command line goes through Execute into
 * string streams, and status, output and error text are compared. The actions of `run` and
 * `secret` record which command ran and with what arguments, so a test can also show that nothing
 * ran. Execute adds a `help` command, which sorts first and shifts the indices of Commands(); a
 * probe App is executed once where the expected usage text has to include it. The last test covers
 * misuse that ends the program.
 */
#include "platform/cli/command.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "testing/golden.h"
#include "testing/matchers.h"

namespace vorla::cli {
namespace {

using errors::ErrorText;
using errors::IsOk;

// A value type of the test's own, handed to FlagSet::Var: String gives the default text, Set
// parses, and Type is what the help shows after the flag name.
struct Color {
  std::string name = "red";
  std::string String() const { return name; }
  Status Set(std::string_view text) {
    if (text != "red" && text != "green") {
      return errors::New("color: invalid color: '" + std::string(text) + "'");
    }
    name = text;
    return errors::Ok();
  }
  std::string Type() const { return "[red,green]"; }
};

// App is a small tree: a root with a version and persistent flags, a runnable sub-command
// with local flags (one hidden, one with a two-line help text), one whose action fails and a
// hidden one.
struct App {
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "An application");
  // A copy, because the span given to an action views a vector local to Execute.
  std::vector<std::string> ranWith;
  const Command* ran = nullptr;
  // Points at a value owned by a flag of the run command, so it is valid while `root` lives.
  IntValue<int64_t>* count = nullptr;
  StringValue* config = nullptr;

  App() {
    root->SetVersion("1.2.3");
    config = &root->PersistentFlags().String("config", "app.toml", "config file", 'c');
    root->PersistentFlags().Var(Color{}, "color", "output color");
    // Captures `this`, so an App has to stay at the address where it was constructed.
    auto record = [this](Command& cmd, std::span<const std::string> args) {
      ran = &cmd;
      ranWith.assign(args.begin(), args.end());
      return errors::Ok();
    };

    auto run = std::make_unique<Command>("run [items]", "Runs it");
    run->SetLong("Runs it.\n\n    Items are run in order.\n");
    count = &run->Flags().Int64("count", 3, "how many\ntimes");
    run->Flags().Bool("fast", false, "go fast", 'f');
    run->Flags().Bool("debug.unsafe", false, "unsafe");
    run->Flags().MarkHidden("debug.unsafe");
    run->Flags().StringToString("levels", {}, "levels by module");
    run->Flags().String("label", "", "a label");
    run->SetAction(record);
    root->AddCommand(std::move(run));

    auto serve = std::make_unique<Command>("serve", "Serves it");
    serve->SetAction(
        [](Command&, std::span<const std::string>) { return errors::New("serve: port in use"); });
    root->AddCommand(std::move(serve));

    auto secret = std::make_unique<Command>("secret", "Hidden");
    secret->SetHidden(true);
    secret->SetAction(record);
    root->AddCommand(std::move(secret));
  }

  struct Outcome {
    Status status;
    std::string out;
    std::string err;
  };
  Outcome Run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    Status st = root->Execute(args, out, err);
    return {st, out.str(), err.str()};
  }
};

// Different spellings have to reach the same page. With {"--", "run"} the walk stops at "--", so
// the root stays selected and, having no action, shows its own help. With {"run", "-h", "--count",
// "9"} the count becomes 9, yet the page is unchanged because the default text is fixed when the
// flag is made. {"help", "--help"} shows the page of `help` itself, since Execute looks at --help
// before the topic.
TEST(CommandTest, HelpMatchesGolden) {
  struct Case {
    std::vector<std::string> args;
    const char* golden;
  } const kCases[] = {
      {{}, "app_help.golden"},
      {{"--help"}, "app_help.golden"},
      {{"-h"}, "app_help.golden"},
      {{"help"}, "app_help.golden"},
      {{"--", "run"}, "app_help.golden"},
      {{"run", "--help"}, "app_run_help.golden"},
      {{"run", "-h", "--count", "9"}, "app_run_help.golden"},
      {{"--help", "run"}, "app_run_help.golden"},
      {{"help", "run"}, "app_run_help.golden"},
      {{"help", "run", "extra"}, "app_run_help.golden"},
      {{"help", "help"}, "app_help_help.golden"},
      {{"help", "--help"}, "app_help_help.golden"},
  };
  for (const Case& c : kCases) {
    std::string trace;
    for (const auto& a : c.args) {
      trace += " " + a;
    }
    SCOPED_TRACE(trace);
    // A new tree for each case, as parsed flag values stay in the tree.
    App app;
    App::Outcome o = app.Run(c.args);
    ASSERT_THAT(o.status, IsOk());
    testing::ExpectGolden(std::string(VORLA_TESTDATA_DIR) + "/" + c.golden, o.out);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(app.ran, nullptr);
  }
}

TEST(CommandTest, Errors) {
  App probe;
  probe.root->Execute({}, std::cout, std::cerr).ok();  // adds the help command
  const std::string rootUsage = probe.root->UsageText();
  // Index 1 is run only after Execute has added `help`, which sorts before it; the assertion below
  // pins that down.
  const std::string runUsage = probe.root->Commands()[1]->UsageText();
  ASSERT_EQ(probe.root->Commands()[1]->Name(), "run");

  // The usage after the error tells which command was selected. In {"--color", "blue", "run"} the
  // persistent flag is stepped over with its value and run is found, so run's usage is expected;
  // in {"--bogus", "run"} the unknown flag swallows "run" and the root reports it. An unknown
  // command or topic gets the hint line in place of a usage, and a failed action gets neither.
  struct Case {
    std::vector<std::string> args;
    const char* err;
    // Suggestions end in a line break of their own, which gives the blank line before the hint.
    std::string stderrText;
  } const kCases[] = {
      {{"runn"},
       "unknown command \"runn\" for \"app\"\n\nDid you mean this?\n\trun\n",
       "Error: unknown command \"runn\" for \"app\"\n\nDid you mean this?\n\trun\n\n"
       "Run 'app --help' for usage.\n"},
      {{"SERV", "--count", "1"},
       "unknown command \"SERV\" for \"app\"\n\nDid you mean this?\n\tserve\n",
       "Error: unknown command \"SERV\" for \"app\"\n\nDid you mean this?\n\tserve\n\n"
       "Run 'app --help' for usage.\n"},
      {{"sec"},
       "unknown command \"sec\" for \"app\"",
       "Error: unknown command \"sec\" for \"app\"\nRun 'app --help' for usage.\n"},
      {{"--config", "x", "nope", "run"},
       "unknown command \"nope\" for \"app\"",
       "Error: unknown command \"nope\" for \"app\"\nRun 'app --help' for usage.\n"},
      {{"help", "rnu"},
       "unknown command \"rnu\" for \"app\"\n\nDid you mean this?\n\trun\n",
       "Error: unknown command \"rnu\" for \"app\"\n\nDid you mean this?\n\trun\n\n"
       "Run 'app --help' for usage.\n"},
      {{"run", "--version"},
       "unknown flag: --version",
       "Error: unknown flag: --version\n" + runUsage + "\n"},
      {{"--count", "5"},
       "unknown flag: --count",
       "Error: unknown flag: --count\n" + rootUsage + "\n"},
      {{"--bogus", "run"},
       "unknown flag: --bogus",
       "Error: unknown flag: --bogus\n" + rootUsage + "\n"},
      {{"run", "--count"},
       "flag needs an argument: --count",
       "Error: flag needs an argument: --count\n" + runUsage + "\n"},
      {{"run", "--count", "1e10"},
       "invalid argument \"1e10\" for \"--count\" flag: parsing \"1e10\": invalid syntax",
       "Error: invalid argument \"1e10\" for \"--count\" flag: parsing \"1e10\": invalid syntax\n" +
           runUsage + "\n"},
      {{"--color", "blue", "run"},
       "invalid argument \"blue\" for \"--color\" flag: color: invalid color: 'blue'",
       "Error: invalid argument \"blue\" for \"--color\" flag: color: invalid color: 'blue'\n" +
           runUsage + "\n"},
      {{"serve"}, "serve: port in use", "Error: serve: port in use\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    App app;
    App::Outcome o = app.Run(c.args);
    EXPECT_THAT(o.status, ErrorText(c.err));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.stderrText);
    EXPECT_EQ(app.ran, nullptr);
  }
}

// Flags may stand before or after the sub-command's name. In {"--count", "5", "run"} the root does
// not know --count, so the walk assumes that it takes "5" and goes on to find "run", whose flag
// set then parses the pair. {"run", "-f", "run"} keeps the second "run" as an argument because -f
// is boolean, and the later of two --config values wins.
TEST(CommandTest, SelectsCommandAndParsesFlagsAnywhere) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    int64_t count;
    std::string config;
  } const kCases[] = {
      {{"run"}, {}, 3, "app.toml"},
      {{"run", "a", "--count", "0x10", "b"}, {"a", "b"}, 16, "app.toml"},
      {{"--count", "5", "run"}, {}, 5, "app.toml"},
      {{"--config", "x", "run"}, {}, 3, "x"},
      {{"-c", "x", "run", "y"}, {"y"}, 3, "x"},
      {{"--config=x", "run", "--config", "z"}, {}, 3, "z"},
      {{"run", "-f", "run"}, {"run"}, 3, "app.toml"},
      {{"run", "--", "--count", "-c"}, {"--count", "-c"}, 3, "app.toml"},
      {{"run", "-", ""}, {"-", ""}, 3, "app.toml"},
  };
  for (const Case& c : kCases) {
    App app;
    App::Outcome o = app.Run(c.args);
    ASSERT_THAT(o.status, IsOk());
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    ASSERT_NE(app.ran, nullptr);
    EXPECT_EQ(app.ran->Name(), "run");
    EXPECT_EQ(app.ranWith, c.positional);
    EXPECT_EQ(app.count->Get(), c.count);
    EXPECT_EQ(app.config->Get(), c.config);
  }
}

// A command that takes no positional arguments reports one as a bad flag, with its usage, and
// does not run; "--" before a sub-command's name is refused by a root that takes none.
TEST(CommandTest, NoArgsRefusesPositionalArguments) {
  // The probe needs no SetNoArgs, as that setting does not show in the usage text.
  App probe;
  probe.root->Execute({}, std::cout, std::cerr).ok();  // adds the help command
  const std::string rootUsage = probe.root->UsageText();
  const std::string runUsage = probe.root->Commands()[1]->UsageText();
  struct Case {
    std::vector<std::string> args;
    const char* err;
    const std::string& usage;
  } const kCases[] = {
      {{"run", "--fast", "false"},
       R"(unexpected argument "false" (a boolean flag takes its value as --fast=false))",
       runUsage},
      {{"run", "--label", "a", "b"}, R"(unexpected argument "b")", runUsage},
      {{"run", "--", "x"}, R"(unexpected argument "x" after "--")", runUsage},
      {{"--", "run", "--count", "1"}, R"(unexpected argument "run" after "--")", rootUsage},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    App app;
    app.root->SetNoArgs(true);
    // Before the first Execute the tree has no `help`, so run is at index 0 here and at index 1
    // once a command line has run.
    app.root->Commands()[0]->SetNoArgs(true);
    App::Outcome o = app.Run(c.args);
    EXPECT_THAT(o.status, ErrorText(c.err));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: " + std::string(c.err) + "\n" + c.usage + "\n");
    EXPECT_EQ(app.ran, nullptr);
  }
  // Flags alone still run it, and the help command still takes its topic.
  App app;
  app.root->SetNoArgs(true);
  app.root->Commands()[0]->SetNoArgs(true);
  // A closing "--" with nothing after it is accepted even where arguments are refused.
  ASSERT_THAT(app.Run({"run", "--fast=false", "--count", "2", "--"}).status, IsOk());
  EXPECT_EQ(app.ran->Name(), "run");
  EXPECT_TRUE(app.ranWith.empty());
  // This is the second run on the same tree: `help` is not added twice, and it takes "run" as an
  // argument because SetNoArgs was called on the root and on run alone.
  App::Outcome help = app.Run({"help", "run"});
  ASSERT_THAT(help.status, IsOk());
  EXPECT_EQ(help.out, app.root->Commands()[1]->HelpText());
}

TEST(CommandTest, VersionAndHiddenCommands) {
  App app;
  App::Outcome o = app.Run({"--version"});
  ASSERT_THAT(o.status, IsOk());
  EXPECT_EQ(o.out, "app version 1.2.3\n");
  EXPECT_EQ(o.err, "");

  App hidden;
  o = hidden.Run({"secret", "x"});
  ASSERT_THAT(o.status, IsOk());
  ASSERT_NE(hidden.ran, nullptr);
  EXPECT_EQ(hidden.ran->Name(), "secret");
  EXPECT_EQ(hidden.ranWith, std::vector<std::string>{"x"});
}

TEST(CommandTest, CommandPathsAndListing) {
  App app;
  // Adds `help` without running an action. Commands() lists hidden commands as well, so "app
  // secret" is expected below.
  ASSERT_THAT(app.Run({"--version"}).status, IsOk());
  std::vector<std::string> names;
  for (const Command* c : app.root->Commands()) {
    names.push_back(c->CommandPath());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"app help", "app run", "app secret", "app serve"}));
}

// The five command lines leave Execute by different returns: a successful action, a failing
// action, an unknown command, help, and a flag value that does not parse. After each of them Out
// and Err must be back at the standard streams.
TEST(CommandTest, KeepsTheStreamsOnlyWhileExecuting) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"run"}, {"serve"}, {"nope"}, {"--help"}, {"run", "--count", "x"}}) {
    SCOPED_TRACE(args[0]);
    App app;
    const std::ostream* outDuring = nullptr;
    const std::ostream* errDuring = nullptr;
    std::ostringstream out;
    std::ostringstream err;
    for (Command* c : app.root->Commands()) {
      if (c->Name() == "run") {
        c->SetAction([&](Command& cmd, std::span<const std::string>) {
          outDuring = &cmd.Out();
          errDuring = &cmd.Err();
          return errors::Ok();
        });
      }
    }
    (void)app.root->Execute(args, out, err);
    // Only this command line reaches the replaced action; the others leave both pointers null.
    if (args.size() == 1 && args[0] == "run") {
      EXPECT_EQ(outDuring, &out);
      EXPECT_EQ(errDuring, &err);
    }
    EXPECT_EQ(&app.root->Out(), &std::cout);
    EXPECT_EQ(&app.root->Err(), &std::cerr);
  }
}

// Each statement builds its own tree, because EXPECT_DEATH runs it in a child process and matches
// the text against what that process wrote to standard error. The first clash comes from "run x"
// having the same first word as "run".
TEST(CommandDeathTest, ProgramFaultsAbort) {
  EXPECT_DEATH(
      {
        Command root("app", "");
        root.AddCommand(std::make_unique<Command>("run", ""));
        root.AddCommand(std::make_unique<Command>("run x", ""));
      },
      "cli: command \"run\" added twice under \"app\"");
  EXPECT_DEATH(
      {
        Command root("app", "");
        Command& run = root.AddCommand(std::make_unique<Command>("run", ""));
        run.Execute({}, std::cout, std::cerr).ok();
      },
      "cli: Execute called on a sub-command");
}

}  // namespace
}  // namespace vorla::cli
