/*
 * Runs a command line against a tree of commands and writes the help, usage and error texts.
 * Execute adds the `help` commands, then locate picks a command and takes the words that named it
 * out of the arguments, and that command's acceptedFlags set parses what is left. The merged set
 * shares its Flag objects with the commands, so what Parse sets can be read afterwards through
 * pointers such as help_. Names are unique among siblings, and the output streams are held on the
 * root alone while Execute runs.
 */
#include "platform/cli/command.h"

#include <algorithm>
#include <iostream>

#include "platform/cli/suggest.h"
#include "platform/cli/text.h"
#include "platform/encoding/quote.h"

namespace vorla::cli {

struct Command::Located {
  Command* cmd;
  std::vector<std::string> args;  // `args` without the words that named commands
};

namespace {

std::string trimRight(std::string_view s) {
  size_t end = s.find_last_not_of(" \t\r\n");
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// The default is shown unless it is the zero value of its type.
bool showDefault(const Flag& f) {
  const std::string& d = f.DefValue();
  return !(d.empty() || d == "0" || d == "false" || d == "[]");
}

// Without a shorthand, six blanks stand in for text such as "  -c, ", so the "--" starts in the
// same column on each line. A boolean flag shows no type, since it can be given without a value.
std::string flagLeft(const Flag& f) {
  std::string s = f.Shorthand() != 0 ? std::string("  -") + f.Shorthand() + ", --" : "      --";
  s += f.Name();
  if (!f.IsBool()) {
    s += ' ';
    s += f.Get().Type();
  }
  return s;
}

// flagLines writes one line per flag: the flag and its type, padded to `width`, then three
// blanks, the help text (continued lines indented to it) and the default.
std::string flagLines(const std::vector<const Flag*>& flags, size_t width) {
  std::string out;
  const std::string indent(width + 3, ' ');
  for (const Flag* f : flags) {
    std::string line = flagLeft(*f);
    // `width` must be at least the longest flagLeft of `flags`, as UsageText computes it: the
    // subtraction is unsigned, and a much smaller width would wrap to a huge count. With width 20
    // and a left part of 12, 11 blanks put the help text at offset 23.
    line.append(width - line.size() + 3, ' ');
    for (char c : f->Usage()) {
      line += c;
      if (c == '\n') {
        line += indent;
      }
    }
    if (showDefault(*f)) {
      line += " (default ";
      line += f->Get().Type() == "string" ? encoding::Quote(f->DefValue()) : f->DefValue();
      line += ')';
    }
    out += trimRight(line);
    out += '\n';
  }
  return out;
}

void sortByName(std::vector<const Flag*>& flags) {
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->Name() < b->Name(); });
}

}  // namespace

Command::Command(std::string use, std::string shortDesc)
    : use_(std::move(use)), short_(std::move(shortDesc)) {
  // Registered before a caller can reach flags_, so a later local flag named "help" or using 'h'
  // aborts as a duplicate.
  help_ = &flags_.Bool("help", false, "help for " + Name(), 'h');
}

std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

void Command::SetVersion(std::string version) {
  version_ = std::move(version);
  // The flag is added once, because a second registration under the same name would abort in
  // FlagSet::Var. Clearing the text later leaves the flag in place.
  if (!version_.empty() && versionFlag_ == nullptr) {
    versionFlag_ = &flags_.Bool("version", false, "version for " + Name());
  }
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) {
    c = c->parent_;
  }
  return *c;
}

std::string Command::CommandPath() const {
  return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name();
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  if (child->parent_ != nullptr || findChild(child->Name()) != nullptr) {
    errors::Abort("cli: command " + encoding::Quote(child->Name()) + " added twice under " +
                  encoding::Quote(CommandPath()));
  }
  child->parent_ = this;
  children_.push_back(std::move(child));
  // The child is held by pointer, so this reference stays valid when children_ grows.
  return *children_.back();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  for (const auto& c : children_) {
    out.push_back(c.get());
  }
  std::sort(out.begin(), out.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

std::ostream& Command::Out() const {
  // Execute sets the streams on the root alone, so a sub-command has to look there.
  const Command& r = Root();
  return r.out_ != nullptr ? *r.out_ : std::cout;
}

std::ostream& Command::Err() const {
  const Command& r = Root();
  return r.err_ != nullptr ? *r.err_ : std::cerr;
}

// The order decides which flag wins, because FlagSet::AddFlag skips a name it already holds: the
// command's own flags come first, then persistent flags from the nearest ancestor up to the root.
// Two flags with different names but one shorthand along this path abort here.
std::unique_ptr<FlagSet> Command::acceptedFlags() const {
  auto fs = std::make_unique<FlagSet>(Name());
  fs->AddFlagSet(flags_);
  fs->AddFlagSet(persistent_);
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    fs->AddFlagSet(p->persistent_);
  }
  return fs;
}

// Hidden commands are found too, which is what lets them run. The match is exact, including case.
Command* Command::findChild(std::string_view name) const {
  for (const auto& c : children_) {
    if (c->Name() == name) {
      return c.get();
    }
  }
  return nullptr;
}

errors::Error Command::unknownCommand(std::string_view word) const {
  std::vector<std::string> names;
  for (const Command* c : Commands()) {
    if (!c->hidden_) {
      names.push_back(c->Name());
    }
  }
  std::string msg =
      "unknown command " + encoding::Quote(word) + " for " + encoding::Quote(CommandPath());
  std::vector<std::string> suggestions = SuggestionsFor(word, names);
  if (!suggestions.empty()) {
    msg += "\n\nDid you mean this?\n";
    for (const std::string& s : suggestions) {
      msg += "\t" + s + "\n";
    }
  }
  return errors::New(std::move(msg));
}

// locate walks the words of `args` down the tree. Flags are stepped over: a long flag without
// "=" and a lone shorthand take the next argument as their value unless they are known to be
// boolean, so that flags (even those of the sub-command, unknown at this level) may precede the
// sub-command name. The first other word names a sub-command while the current command has
// sub-commands; "--" ends the walk.
Result<Command::Located> Command::locate(std::span<const std::string> args) {
  Located loc{this, std::vector<std::string>(args.begin(), args.end())};
  std::unique_ptr<FlagSet> accepted = acceptedFlags();
  size_t i = 0;
  while (i < loc.args.size()) {
    const std::string& a = loc.args[i];
    if (a == "--") {
      break;
    }
    if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
      if (a.find('=') == std::string::npos) {
        const Flag* f = accepted->Lookup(std::string_view(a).substr(2));
        // An unknown flag may belong to a command further on, so it counts as taking a value. In
        // {"--bogus", "run"} the word "run" is skipped, the root stays selected and its Parse
        // reports --bogus. The step may pass the end, which the loop condition allows for.
        i += (f != nullptr && f->IsBool()) ? 1 : 2;
      } else {
        i++;
      }
      continue;
    }
    if (!a.empty() && a[0] == '-') {
      const Flag* f = a.size() == 2 ? accepted->LookupShorthand(a[1]) : nullptr;
      i += (a.size() == 2 && (f == nullptr || !f->IsBool())) ? 2 : 1;
      continue;
    }
    if (a.empty()) {
      i++;
      continue;
    }
    // A command without sub-commands keeps its words as positional arguments for Parse.
    if (loc.cmd->children_.empty()) {
      break;
    }
    Command* child = loc.cmd->findChild(a);
    if (child == nullptr) {
      return loc.cmd->unknownCommand(a);
    }
    // Removing the word moves the next one into position i, so i stays, and `a` no longer names
    // the word. For {"--count", "5", "run"}, i goes from 0 to 2, "run" is removed and {"--count",
    // "5"} is left for run's flag set.
    loc.args.erase(loc.args.begin() + static_cast<std::ptrdiff_t>(i));
    loc.cmd = child;
    // Flags after the word are looked up among those the child accepts, since its local flags are
    // unknown to the parent.
    accepted = child->acceptedFlags();
  }
  return loc;
}

Result<const Command*> Command::helpTopic(std::span<const std::string> args) const {
  // The topics of a `help` command are its siblings, so the walk starts at the parent, which is
  // itself the topic when there are no words. Words after a command without sub-commands are
  // ignored: `help run extra` shows run.
  const Command* target = parent_;
  for (const std::string& a : args) {
    if (target->children_.empty()) {
      break;
    }
    const Command* child = target->findChild(a);
    if (child == nullptr) {
      return target->unknownCommand(a);
    }
    target = child;
  }
  return target;
}

void Command::addHelpCommands() {
  // Children are visited before this command gets its own `help`, and the lookup below keeps one
  // that is already there, so a second Execute adds nothing.
  for (const auto& c : children_) {
    c->addHelpCommands();
  }
  if (children_.empty() || findChild("help") != nullptr) {
    return;
  }
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->SetLong("Help provides help for any command in the application.\nSimply type " +
                CommandPath() + " help [path to command] for full details.");
  help->isHelpCommand_ = true;
  AddCommand(std::move(help));
}

Status Command::Execute(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (parent_ != nullptr) {
    errors::Abort("cli: Execute called on a sub-command");
  }
  // The streams are the caller's and may not outlive this call: forget them on every return.
  struct Forget {
    Command& root;
    ~Forget() { root.out_ = root.err_ = nullptr; }
  } forget{*this};
  out_ = &out;
  err_ = &err;
  // Has to precede locate, which finds `help` like any other child.
  addHelpCommands();

  auto hint = [&err](const Command& at, const Error& e) {
    err << "Error: " << e.Message() << "\n"
        << "Run '" << at.CommandPath() << " --help' for usage.\n";
  };
  Result<Located> loc = locate(args);
  if (!loc.ok()) {
    hint(*this, loc.error());
    return loc.error();
  }
  Command& cmd = *loc->cmd;
  // Parsing comes before --help is looked at, so a bad flag is reported even when --help is given
  // too.
  Result<std::vector<std::string>> rest = cmd.acceptedFlags()->Parse(loc->args, cmd.noArgs_);
  if (!rest.ok()) {
    err << "Error: " << rest.error().Message() << "\n" << cmd.UsageText() << "\n";
    return rest.error();
  }
  if (cmd.help_->Get()) {
    out << cmd.HelpText();
    return errors::Ok();
  }
  if (cmd.versionFlag_ != nullptr && cmd.versionFlag_->Get()) {
    out << cmd.Name() << " version " << cmd.version_ << "\n";
    return errors::Ok();
  }
  if (cmd.isHelpCommand_) {
    Result<const Command*> topic = cmd.helpTopic(*rest);
    if (!topic.ok()) {
      hint(*this, topic.error());
      return topic.error();
    }
    out << (*topic)->HelpText();
    return errors::Ok();
  }
  if (!cmd.Runnable()) {
    out << cmd.HelpText();
    return errors::Ok();
  }
  Status st = cmd.action_(cmd, *rest);
  if (!st.ok()) {
    err << "Error: " << st.error().Message() << "\n";
  }
  return st;
}

std::string Command::useLine() const {
  std::string line = parent_ == nullptr ? use_ : parent_->CommandPath() + " " + use_;
  if (line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string Command::HelpText() const {
  std::string desc = trimRight(long_.empty() ? short_ : long_);
  return desc.empty() ? UsageText() : desc + "\n\n" + UsageText();
}

std::string Command::UsageText() const {
  std::string s = "Usage:\n";
  if (Runnable()) {
    s += "  " + useLine() + "\n";
  }
  std::vector<Command*> subs;
  for (Command* c : Commands()) {
    if (!c->hidden_) {
      subs.push_back(c);
    }
  }
  if (!subs.empty()) {
    s += "  " + CommandPath() + " [command]\n";
    size_t width = 0;
    for (const Command* c : subs) {
      width = std::max(width, c->Name().size());
    }
    s += "\nAvailable Commands:\n";
    for (const Command* c : subs) {
      std::string name = c->Name();
      s += "  " + name + std::string(width - name.size() + 3, ' ') + c->short_ + "\n";
    }
  }

  // The command's own flags, then the persistent flags it inherits, both by name; one column
  // width for both sections.
  std::vector<const Flag*> local;
  std::vector<const Flag*> inherited;
  // `own` tells the two sections apart: what acceptedFlags holds beyond it, by name, is inherited.
  // An ancestor's flag whose name the command uses itself is not listed, since acceptedFlags
  // dropped it.
  auto own = std::make_unique<FlagSet>();
  own->AddFlagSet(flags_);
  own->AddFlagSet(persistent_);
  for (const auto& f : own->Flags()) {
    if (!f->Hidden()) {
      local.push_back(f.get());
    }
  }
  std::unique_ptr<FlagSet> accepted = acceptedFlags();
  for (const auto& f : accepted->Flags()) {
    if (!f->Hidden() && own->Lookup(f->Name()) == nullptr) {
      inherited.push_back(f.get());
    }
  }
  sortByName(local);
  sortByName(inherited);
  size_t width = 0;
  for (const Flag* f : local) {
    width = std::max(width, flagLeft(*f).size());
  }
  for (const Flag* f : inherited) {
    width = std::max(width, flagLeft(*f).size());
  }
  if (!local.empty()) {
    s += "\nFlags:\n" + flagLines(local, width);
  }
  if (!inherited.empty()) {
    s += "\nGlobal Flags:\n" + flagLines(inherited, width);
  }
  s += "\nUse \"" + Root().CommandPath() +
       " [command] --help\" for more information about a command.\n";
  return s;
}

}  // namespace vorla::cli
