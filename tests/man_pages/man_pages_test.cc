// The hand-written parts of the man pages (man/<program>.h2m) keep up with the programs: every
// command a program lists in its help has its line in the page's SYNOPSIS, and for the
// checker, whose SYNOPSIS gives every flag, so does each flag of each command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"

namespace {

using vorla::testing::Outcome;

// section is the text of the page's section `[name]` (up to the next section), with the
// escapes "\-" read as "-".
std::string section(const std::string& page, const std::string& name) {
  const size_t at = page.find("\n[" + name + "]\n");
  if (at == std::string::npos) {
    return "";
  }
  const size_t start = at + name.size() + 4;
  std::string text = page.substr(start, page.find("\n[", start) - start);
  for (size_t i; (i = text.find("\\-")) != std::string::npos;) {
    text.erase(i, 1);
  }
  return text;
}

// listed is what the help text `help` lists under `heading` ("Available Commands:", "Flags:"):
// the first word of every line up to the blank line that ends the list.
std::vector<std::string> listed(const std::string& help, const std::string& heading) {
  std::vector<std::string> out;
  const size_t at = help.find(heading + "\n");
  if (at == std::string::npos) {
    return out;
  }
  std::istringstream in(help.substr(at + heading.size() + 1));
  for (std::string line; std::getline(in, line) && !line.empty();) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word.ends_with(",")) {  // "-h, --help"
      words >> word;
    }
    out.push_back(word);
  }
  return out;
}

std::string helpOf(const std::string& program, std::vector<std::string> args) {
  args.push_back("--help");
  Outcome o = vorla::testing::Run(program, args);
  EXPECT_EQ(o.status, 0) << o.err;
  return o.out;
}

TEST(ManPagesTest, EveryCommandIsInItsPage) {
  struct Program {
    std::string path;
    std::string name;
    bool everyFlag;  // the SYNOPSIS gives every flag of every command
  } const kPrograms[] = {
      {STAKING_LEDGER_PATH, "staking-ledger", false},
      {STAKING_LEDGER_CHECK_PATH, "staking-ledger-check", true},
  };
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const std::string synopsis =
        section(vorla::testing::Contents(MAN_DIR "/" + p.name + ".h2m"), "SYNOPSIS");
    ASSERT_FALSE(synopsis.empty());
    const std::vector<std::string> commands = listed(helpOf(p.path, {}), "Available Commands:");
    ASSERT_THAT(commands, ::testing::Contains("help"));
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const size_t at = synopsis.find(".B " + p.name + " " + command);
      ASSERT_NE(at, std::string::npos) << synopsis;
      if (!p.everyFlag || command == "help") {
        continue;
      }
      // The command's own lines, up to the break before the next one.
      const std::string lines = synopsis.substr(at, synopsis.find("\n.br", at) - at);
      const std::vector<std::string> flags = listed(helpOf(p.path, {command}), "Flags:");
      ASSERT_FALSE(flags.empty());
      for (const std::string& flag : flags) {
        if (flag != "--help") {
          EXPECT_THAT(lines, ::testing::HasSubstr(flag)) << flag;
        }
      }
    }
  }
}

}  // namespace
