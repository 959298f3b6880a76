// Command trees: commands with sub-commands, local and persistent flags, generated help and
// usage, the `help` command, `--help` and `--version`, and the "Error:" reports of a failed
// command line.
#ifndef VORLA_PLATFORM_CLI_COMMAND_H_
#define VORLA_PLATFORM_CLI_COMMAND_H_

#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag.h"
#include "platform/errors/errors.h"

namespace vorla::cli {

// Command is a node of a command tree. The first word of its use line is its name. Every
// command has the local flag --help (-h); a command with a version text also has --version.
// Local flags are accepted by the command alone; persistent flags by it and every command
// below it. A command with sub-commands gets a `help` sub-command when the tree is executed.
class Command {
 public:
  // Action runs the command with its positional arguments.
  using Action = std::function<Status(Command& cmd, std::span<const std::string> args)>;

  Command(std::string use, std::string shortDesc);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& Use() const { return use_; }
  std::string Name() const;
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  void SetLong(std::string longDesc) { long_ = std::move(longDesc); }
  // SetAction makes the command runnable; a command without an action shows its help.
  void SetAction(Action action) { action_ = std::move(action); }
  bool Runnable() const { return action_ != nullptr || isHelpCommand_; }
  // SetVersion sets the text printed by --version, which a non-empty text adds.
  void SetVersion(std::string version);
  const std::string& Version() const { return version_; }
  // SetNoArgs makes a positional argument of this command a command-line error, reported as
  // a bad flag is (FlagSet::Parse with `refuseArgs`), rather than an argument of its action;
  // "--" may then only end the command line.
  void SetNoArgs(bool noArgs) { noArgs_ = noArgs; }
  // Hidden commands are left out of help and suggestions but still run.
  void SetHidden(bool hidden) { hidden_ = hidden; }
  bool Hidden() const { return hidden_; }

  Command* Parent() const { return parent_; }
  const Command& Root() const;
  // CommandPath is the names from the root down to this command, joined by blanks.
  std::string CommandPath() const;

  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return persistent_; }

  // AddCommand makes `child` a sub-command of this one and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  // Commands lists the sub-commands by name.
  std::vector<Command*> Commands() const;

  // HelpText is the long description (else the short one), then UsageText.
  std::string HelpText() const;
  // UsageText shows the usage lines, the sub-commands, the flags and the inherited flags.
  std::string UsageText() const;

  // Out and Err are the output streams of the executing tree: those given to Execute while it
  // runs, standard output and error otherwise.
  std::ostream& Out() const;
  std::ostream& Err() const;

  // Execute runs the tree rooted here over `args` (without the program name): it selects the
  // sub-command from the words of `args`, parses that command's flags, and shows help, shows
  // the version or runs the action. A command-line error is reported on `err` ("Error:" line,
  // then the usage or a hint) and returned, as is an action's error.
  Status Execute(std::span<const std::string> args, std::ostream& out, std::ostream& err);

 private:
  struct Located;

  std::unique_ptr<FlagSet> acceptedFlags() const;
  Command* findChild(std::string_view name) const;
  Result<Located> locate(std::span<const std::string> args);
  Result<const Command*> helpTopic(std::span<const std::string> args) const;
  errors::Error unknownCommand(std::string_view word) const;
  void addHelpCommands();
  std::string useLine() const;

  std::string use_;
  std::string short_;
  std::string long_;
  std::string version_;
  Action action_;
  bool hidden_ = false;
  bool noArgs_ = false;
  bool isHelpCommand_ = false;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  FlagSet flags_;
  FlagSet persistent_;
  BoolValue* help_ = nullptr;
  BoolValue* versionFlag_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

}  // namespace vorla::cli

#endif  // VORLA_PLATFORM_CLI_COMMAND_H_
