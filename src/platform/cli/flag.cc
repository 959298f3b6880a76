/*
 * Defines flags, keeps them in sets and parses command-line arguments into their values. A set
 * shares ownership of its flags, so AddFlagSet can merge several sets, and a Parse on the merged
 * one writes into the values that the original sets hold. Faults in the definitions, such as a bad
 * or repeated name, end the program through errors::Abort, while faults in the arguments come back
 * as errors. Typed methods such as String and Bool go through Var and return the value, so a
 * caller reads the parsed result without a lookup.
 */
#include "platform/cli/flag.h"

#include <utility>

#include "platform/cli/text.h"
#include "platform/encoding/quote.h"

namespace vorla::cli {

// The last two members read value_ and not the parameter, which has been moved from, so value_ has
// to be declared ahead of them in the class. The default is kept as text here, so a later Set does
// not alter what help shows.
Flag::Flag(std::string name, char shorthand, std::string usage, std::unique_ptr<Value> value)
    : name_(std::move(name)),
      shorthand_(shorthand),
      usage_(std::move(usage)),
      value_(std::move(value)),
      defValue_(value_->String()),
      isBool_(value_->Type() == "bool") {}

Status Flag::Set(std::string_view text) {
  VORLA_TRY(value_->Set(text));
  // Reached only when the value took the text; a refused one leaves the mark as it was.
  changed_ = true;
  return errors::Ok();
}

Flag& FlagSet::Var(std::unique_ptr<Value> value, std::string_view name, std::string_view usage,
                   char shorthand) {
  // Parse could not match such names: it cuts at the first "=" and refuses a third "-".
  if (name.empty() || name[0] == '-' || name.find('=') != std::string_view::npos) {
    errors::Abort("cli: invalid flag name " + encoding::Quote(name));
  }
  // Checked here because AddFlag silently skips a name it holds, and the flag returned below would
  // then not belong to the set.
  if (byName_.count(name) != 0) {
    errors::Abort("cli: flag " + encoding::Quote(name) + " redefined in flag set " +
                  encoding::Quote(name_));
  }
  if (shorthand != 0 && byShorthand_.count(shorthand) != 0) {
    errors::Abort("cli: shorthand " + encoding::Quote(std::string(1, shorthand)) + " of flag " +
                  encoding::Quote(name) + " already used in flag set " + encoding::Quote(name_));
  }
  auto flag =
      std::make_shared<Flag>(std::string(name), shorthand, std::string(usage), std::move(value));
  AddFlag(flag);
  return *flag;
}

StringValue& FlagSet::String(std::string_view name, std::string def, std::string_view usage,
                             char shorthand) {
  auto v = std::make_unique<StringValue>(std::move(def));
  // Taken before the move: the object stays where it is when its owner changes, so the reference
  // is valid as long as the flag lives.
  StringValue& held = *v;
  Var(std::move(v), name, usage, shorthand);
  return held;
}

BoolValue& FlagSet::Bool(std::string_view name, bool def, std::string_view usage, char shorthand) {
  auto v = std::make_unique<BoolValue>(def);
  BoolValue& held = *v;
  Var(std::move(v), name, usage, shorthand);
  return held;
}

namespace {

// T is deduced from `def`, so each caller below gets the value type of its own width.
template <class T>
IntValue<T>& addInt(FlagSet& fs, std::string_view name, T def, std::string_view usage,
                    char shorthand) {
  auto v = std::make_unique<IntValue<T>>(def);
  IntValue<T>& held = *v;
  fs.Var(std::move(v), name, usage, shorthand);
  return held;
}

}  // namespace

IntValue<int>& FlagSet::Int(std::string_view name, int def, std::string_view usage,
                            char shorthand) {
  return addInt(*this, name, def, usage, shorthand);
}

IntValue<int64_t>& FlagSet::Int64(std::string_view name, int64_t def, std::string_view usage,
                                  char shorthand) {
  return addInt(*this, name, def, usage, shorthand);
}

IntValue<uint32_t>& FlagSet::Uint32(std::string_view name, uint32_t def, std::string_view usage,
                                    char shorthand) {
  return addInt(*this, name, def, usage, shorthand);
}

IntValue<uint64_t>& FlagSet::Uint64(std::string_view name, uint64_t def, std::string_view usage,
                                    char shorthand) {
  return addInt(*this, name, def, usage, shorthand);
}

StringToStringValue& FlagSet::StringToString(std::string_view name,
                                             std::map<std::string, std::string> def,
                                             std::string_view usage, char shorthand) {
  auto v = std::make_unique<StringToStringValue>(std::move(def));
  StringToStringValue& held = *v;
  Var(std::move(v), name, usage, shorthand);
  return held;
}

void FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (f == nullptr) {
    errors::Abort("cli: cannot hide unknown flag " + encoding::Quote(name));
  }
  f->SetHidden(true);
}

void FlagSet::AddFlag(const std::shared_ptr<Flag>& flag) {
  // The first flag with a name wins, and a later one is dropped together with its shorthand. This
  // comes before the shorthand check so that merging sets that each have --help with -h does not
  // abort.
  if (byName_.count(flag->Name()) != 0) {
    return;
  }
  if (flag->Shorthand() != 0) {
    auto [it, inserted] = byShorthand_.emplace(flag->Shorthand(), flag.get());
    if (!inserted) {
      errors::Abort("cli: shorthand " + encoding::Quote(std::string(1, flag->Shorthand())) +
                    " of flag " + encoding::Quote(flag->Name()) + " already used by flag " +
                    encoding::Quote(it->second->Name()));
    }
  }
  byName_.emplace(flag->Name(), flag.get());
  flags_.push_back(flag);
}

void FlagSet::AddFlagSet(const FlagSet& other) {
  for (const auto& f : other.flags_) {
    AddFlag(f);
  }
}

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

Flag* FlagSet::LookupShorthand(char shorthand) const {
  auto it = byShorthand_.find(shorthand);
  return it == byShorthand_.end() ? nullptr : it->second;
}

namespace {

Status setFlag(Flag& f, std::string_view value) {
  // The error names the flag in its long form even if a shorthand was used.
  Status st = f.Set(value);
  if (!st.ok()) {
    return errors::New("invalid argument " + encoding::Quote(value) + " for " +
                       encoding::Quote("--" + f.Name()) + " flag: " + st.error().Message());
  }
  return errors::Ok();
}

// unexpectedArgument refuses the argument `arg`. A boolean flag given without a value
// (`bareBool`, if the argument before was one) does not take the next argument, so a boolean
// text gets the hint of the form that does.
Error unexpectedArgument(std::string_view arg, const Flag* bareBool) {
  std::string msg = "unexpected argument " + encoding::Quote(arg);
  // After {"--fast", "false"} the hint reads --fast=false; without a boolean flag just before, the
  // word "flag" stands in for the name.
  if (ParseBool(arg).ok()) {
    msg.append(" (a boolean flag takes its value as --")
        .append(bareBool != nullptr ? std::string_view(bareBool->Name()) : "flag")
        .append("=")
        .append(arg)
        .append(")");
  }
  return errors::New(std::move(msg));
}

}  // namespace

Result<std::vector<std::string>> FlagSet::Parse(std::span<const std::string> args,
                                                bool refuseArgs) const {
  // Flags are set as they are read, so when an error is returned the earlier ones keep their new
  // values.
  std::vector<std::string> rest;
  const Flag* bareBool = nullptr;  // the boolean flag that the argument before set to true
  size_t i = 0;
  while (i < args.size()) {
    // Cleared on each round, so the hint names a flag directly before the argument and not an
    // earlier one.
    const Flag* afterBool = std::exchange(bareBool, nullptr);
    const std::string& arg = args[i++];
    if (arg == "--") {
      if (refuseArgs && i < args.size()) {
        return errors::New("unexpected argument " + encoding::Quote(args[i]) + " after \"--\"");
      }
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // Covers "" and "-", both positional, and makes arg[1] valid below.
    if (arg.size() < 2 || arg[0] != '-') {
      if (refuseArgs) {
        return unexpectedArgument(arg, afterBool);
      }
      rest.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      std::string_view body = std::string_view(arg).substr(2);
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        return errors::New("bad flag syntax: " + arg);
      }
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = Lookup(name);
      if (f == nullptr) {
        return errors::New("unknown flag: --" + std::string(name));
      }
      if (eq != std::string_view::npos) {
        VORLA_TRY(setFlag(*f, body.substr(eq + 1)));
      } else if (f->IsBool()) {
        VORLA_TRY(setFlag(*f, "true"));
        bareBool = f;
      } else if (i < args.size()) {
        // The next argument is taken whatever it looks like, even "--" or another flag;
        // Command::locate likewise steps over both.
        VORLA_TRY(setFlag(*f, args[i++]));
      } else {
        return errors::New("flag needs an argument: " + arg);
      }
      continue;
    }
    // A run of shorthands; the first one that takes a value takes the rest of the run, or
    // the next argument when it ends the run.
    std::string_view run = std::string_view(arg).substr(1);
    // With -f boolean and -c taking a value, "-fcx" sets the first to true and the second to "x",
    // as does "-fc" followed by "x".
    while (!run.empty()) {
      char c = run[0];
      Flag* f = LookupShorthand(c);
      if (f == nullptr) {
        return errors::New("unknown shorthand flag: '" + std::string(1, c) + "' in " + arg);
      }
      // Tested before the kind of flag, so "-f=false" can turn a boolean off and "-c=x" gives "x"
      // without the "=".
      if (run.size() > 1 && run[1] == '=') {
        VORLA_TRY(setFlag(*f, run.substr(2)));
        break;
      }
      if (f->IsBool()) {
        VORLA_TRY(setFlag(*f, "true"));
        run.remove_prefix(1);
        // Only a boolean that ends the run stands directly before the next argument.
        if (run.empty()) {
          bareBool = f;
        }
        continue;
      }
      if (run.size() > 1) {
        VORLA_TRY(setFlag(*f, run.substr(1)));
      } else if (i < args.size()) {
        VORLA_TRY(setFlag(*f, args[i++]));
      } else {
        return errors::New("flag needs an argument: " + arg);
      }
      break;
    }
  }
  return rest;
}

}  // namespace vorla::cli
