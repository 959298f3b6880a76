#include "platform/encoding/nearest.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vorla::encoding {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::string_view Nearest(std::string_view typed, std::span<const std::string_view> names) {
  const size_t limit = std::min<size_t>(2, typed.size() / 3);
  std::string_view best;
  size_t bestDistance = limit + 1;
  for (std::string_view name : names) {
    if (const size_t d = EditDistance(typed, name); d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace vorla::encoding
