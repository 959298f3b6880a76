// How close two names are, for the "did you mean" of a mistyped one.
#ifndef VORLA_PLATFORM_ENCODING_NEAREST_H_
#define VORLA_PLATFORM_ENCODING_NEAREST_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace vorla::encoding {

// EditDistance is the Levenshtein distance between `a` and `b` (insertions, deletions and
// substitutions of single bytes), comparing letters without regard to case.
size_t EditDistance(std::string_view a, std::string_view b);

// Nearest is the name of `names` that `typed` was probably meant to be: the first one at the
// smallest edit distance, if that is at most 2 and at most a third of the typed length (so
// that a short name is not "near" every other short name). Empty when none is that close.
std::string_view Nearest(std::string_view typed, std::span<const std::string_view> names);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_NEAREST_H_
