// Flags and flag sets: named values with an optional one-letter shorthand, a help text and a
// default, and the parser that writes command-line arguments into them.
#ifndef VORLA_PLATFORM_CLI_FLAG_H_
#define VORLA_PLATFORM_CLI_FLAG_H_

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/value.h"
#include "platform/errors/errors.h"

namespace vorla::cli {

// Flag is one named value. Its default is the value's printed form when it was registered.
// A flag may belong to several flag sets at once (a set added to another shares its flags), so
// it is held by shared pointer.
class Flag {
 public:
  Flag(std::string name, char shorthand, std::string usage, std::unique_ptr<Value> value);

  const std::string& Name() const { return name_; }
  // Shorthand is the one-letter alias, or 0 for none.
  char Shorthand() const { return shorthand_; }
  const std::string& Usage() const { return usage_; }
  const std::string& DefValue() const { return defValue_; }
  Value& Get() { return *value_; }
  const Value& Get() const { return *value_; }
  // IsBool reports whether the flag may stand without a value, meaning "true".
  bool IsBool() const { return isBool_; }
  bool Hidden() const { return hidden_; }
  void SetHidden(bool hidden) { hidden_ = hidden; }
  // Changed reports whether the command line set the flag.
  bool Changed() const { return changed_; }

  // Set parses `text` into the value and marks the flag changed; on failure neither happens.
  Status Set(std::string_view text);

 private:
  std::string name_;
  char shorthand_;
  std::string usage_;
  std::unique_ptr<Value> value_;
  std::string defValue_;
  bool isBool_;
  bool hidden_ = false;
  bool changed_ = false;
};

// FlagSet is a set of flags in registration order, unique by name and by shorthand.
// Registering a name or a shorthand twice is a fault of the program's own tables and aborts.
class FlagSet {
 public:
  explicit FlagSet(std::string name = {}) : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  const std::string& Name() const { return name_; }

  // Var registers a flag holding `value`.
  Flag& Var(std::unique_ptr<Value> value, std::string_view name, std::string_view usage,
            char shorthand = 0);

  // Var registers a flag holding a copy of `initial`, any FlagValue type, and returns the
  // held value.
  template <FlagValue T>
  T& Var(T initial, std::string_view name, std::string_view usage, char shorthand = 0) {
    auto v = std::make_unique<ValueAdapter<T>>(std::move(initial));
    T& held = v->Get();
    Var(std::move(v), name, usage, shorthand);
    return held;
  }

  // Typed registrations; each returns the flag's value holder.
  StringValue& String(std::string_view name, std::string def, std::string_view usage,
                      char shorthand = 0);
  BoolValue& Bool(std::string_view name, bool def, std::string_view usage, char shorthand = 0);
  IntValue<int>& Int(std::string_view name, int def, std::string_view usage, char shorthand = 0);
  IntValue<int64_t>& Int64(std::string_view name, int64_t def, std::string_view usage,
                           char shorthand = 0);
  IntValue<uint32_t>& Uint32(std::string_view name, uint32_t def, std::string_view usage,
                             char shorthand = 0);
  IntValue<uint64_t>& Uint64(std::string_view name, uint64_t def, std::string_view usage,
                             char shorthand = 0);
  StringToStringValue& StringToString(std::string_view name, std::map<std::string, std::string> def,
                                      std::string_view usage, char shorthand = 0);

  // MarkHidden keeps the flag out of help; it is still accepted. Aborts if there is no such
  // flag.
  void MarkHidden(std::string_view name);

  // AddFlag shares `flag` into this set unless a flag of that name is already here.
  void AddFlag(const std::shared_ptr<Flag>& flag);
  // AddFlagSet shares every flag of `other` into this set, as AddFlag does.
  void AddFlagSet(const FlagSet& other);

  // Lookup finds a flag by name or by shorthand; null if there is none.
  Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char shorthand) const;

  // Flags lists the flags in the order they were registered or added.
  const std::vector<std::shared_ptr<Flag>>& Flags() const { return flags_; }
  bool Empty() const { return flags_.empty(); }

  // Parse writes the flags of `args` into this set's flags and returns the other arguments in
  // order. Flags and other arguments may be mixed; "--" ends the flags. Accepted forms:
  // --name=value, --name value, --name for a boolean, -s value, -svalue, -s=value, and runs of
  // boolean shorthands such as -vn. Fails at the first unknown flag, missing value or value
  // its type rejects. With `refuseArgs`, it also fails at the first other argument ("unexpected
  // argument %q", with a hint when it reads as a boolean, which a boolean flag takes only
  // after "="), and at anything after "--".
  Result<std::vector<std::string>> Parse(std::span<const std::string> args,
                                         bool refuseArgs = false) const;

 private:
  std::string name_;
  std::vector<std::shared_ptr<Flag>> flags_;
  std::map<std::string, Flag*, std::less<>> byName_;
  std::map<char, Flag*> byShorthand_;
};

}  // namespace vorla::cli

#endif  // VORLA_PLATFORM_CLI_FLAG_H_
