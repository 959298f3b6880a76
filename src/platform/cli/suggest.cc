/*
 * Filters a list of names by edit distance to the typed text or by a case-folded prefix match,
 * keeping the list's order.
 */
#include "platform/cli/suggest.h"

#include "platform/encoding/ascii.h"
#include "platform/encoding/nearest.h"

namespace vorla::cli {
namespace {

bool hasPrefixFold(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); i++) {
    if (encoding::ToLowerASCII(s[i]) != encoding::ToLowerASCII(prefix[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> SuggestionsFor(std::string_view typed, std::span<const std::string> names,
                                        size_t maxDistance) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    // An empty `typed` is a prefix of every name, so it selects the whole list.
    if (encoding::EditDistance(typed, name) <= maxDistance || hasPrefixFold(name, typed)) {
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace vorla::cli
