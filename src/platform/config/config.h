// The configuration registry: a process-wide view of flag values by key. Keys are compared
// without regard to case, each is bound to at most one flag, and a flag is the only source of
// a key's value: the value given on the command line, else the flag's default.
#ifndef VORLA_PLATFORM_CONFIG_CONFIG_H_
#define VORLA_PLATFORM_CONFIG_CONFIG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cli/flag.h"

namespace vorla::config {

// Registry binds keys to flags. A key with no bound flag reads as the empty text, 0, false or
// an empty map; so does a key below a bound one ("log.level.default" while "log.level" is
// bound), since no flag holds it. Bindings are made at start and read afterwards.
class Registry {
 public:
  // Bind binds `key` to `flag`, replacing an earlier binding of the key.
  void Bind(std::string_view key, std::shared_ptr<const cli::Flag> flag);
  // BindFlagSet binds every flag of `set` under its own name.
  void BindFlagSet(const cli::FlagSet& set);

  // IsBound reports whether a flag is bound to `key`.
  bool IsBound(std::string_view key) const;
  // GetString is the bound flag's printed value.
  std::string GetString(std::string_view key) const;
  // GetInt64 is the printed value read as a signed 64-bit integer in the flag grammar, or 0
  // when it is not one.
  int64_t GetInt64(std::string_view key) const;
  // GetBool is the printed value read as a boolean, or false when it is not one.
  bool GetBool(std::string_view key) const;
  // GetStringMap is the value of a flag holding a map of text to text; a flag holding a single
  // value reads as an empty map.
  std::map<std::string, std::string> GetStringMap(std::string_view key) const;

 private:
  const cli::Flag* find(std::string_view key) const;

  std::map<std::string, std::shared_ptr<const cli::Flag>, std::less<>> flags_;
};

// Global is the registry of the process.
Registry& Global();

// The operations of the process's registry.
inline void BindFlagSet(const cli::FlagSet& set) { Global().BindFlagSet(set); }
inline std::string GetString(std::string_view key) { return Global().GetString(key); }
inline int64_t GetInt64(std::string_view key) { return Global().GetInt64(key); }
inline bool GetBool(std::string_view key) { return Global().GetBool(key); }
inline std::map<std::string, std::string> GetStringMap(std::string_view key) {
  return Global().GetStringMap(key);
}

}  // namespace vorla::config

#endif  // VORLA_PLATFORM_CONFIG_CONFIG_H_
