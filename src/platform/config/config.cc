/*
 * Keeps flags under lower-cased keys and answers typed reads from them. Reads go to the flag each
 * time, so a value parsed after binding is seen. Numbers and booleans are parsed from the flag's
 * printed text, while maps are taken from the value object.
 */
#include "platform/config/config.h"

#include "platform/cli/text.h"
#include "platform/encoding/ascii.h"

namespace vorla::config {

void Registry::Bind(std::string_view key, std::shared_ptr<const cli::Flag> flag) {
  flags_.insert_or_assign(encoding::ToLowerASCII(key), std::move(flag));
}

void Registry::BindFlagSet(const cli::FlagSet& set) {
  for (const auto& f : set.Flags()) {
    Bind(f->Name(), f);
  }
}

const cli::Flag* Registry::find(std::string_view key) const {
  // Must fold case as Bind does, or a key bound with capitals would never be found.
  auto it = flags_.find(encoding::ToLowerASCII(key));
  return it == flags_.end() ? nullptr : it->second.get();
}

bool Registry::IsBound(std::string_view key) const { return find(key) != nullptr; }

std::string Registry::GetString(std::string_view key) const {
  const cli::Flag* f = find(key);
  return f == nullptr ? std::string() : f->Get().String();
}

int64_t Registry::GetInt64(std::string_view key) const {
  const cli::Flag* f = find(key);
  if (f == nullptr) {
    return 0;
  }
  // The flag's own type does not matter, only whether its text parses: "file" gives 0.
  Result<int64_t> v = cli::ParseInt(f->Get().String(), 0, 64);
  return v.ok() ? *v : 0;
}

bool Registry::GetBool(std::string_view key) const {
  const cli::Flag* f = find(key);
  if (f == nullptr) {
    return false;
  }
  Result<bool> v = cli::ParseBool(f->Get().String());
  return v.ok() && *v;
}

std::map<std::string, std::string> Registry::GetStringMap(std::string_view key) const {
  const cli::Flag* f = find(key);
  if (f == nullptr) {
    return {};
  }
  // The printed form has brackets and is not parsed back, so only this concrete type yields a map.
  if (const auto* m = dynamic_cast<const cli::StringToStringValue*>(&f->Get())) {
    return m->Get();
  }
  return {};
}

Registry& Global() {
  // Built on the first call, so code that runs during static initialisation can use it.
  static Registry registry;
  return registry;
}

}  // namespace vorla::config
