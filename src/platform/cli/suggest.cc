#include "platform/cli/suggest.h"

#include <algorithm>
#include <numeric>

namespace vorla::cli {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool hasPrefixFold(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); i++) {
    if (lower(s[i]) != lower(prefix[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the dynamic-programming table: row[j] is the distance between the prefix of
  // `a` read so far and the first j bytes of `b`.
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t up = row[j];
      size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestionsFor(std::string_view typed, std::span<const std::string> names,
                                        size_t maxDistance) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (EditDistance(typed, name) <= maxDistance || hasPrefixFold(name, typed)) {
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace vorla::cli
