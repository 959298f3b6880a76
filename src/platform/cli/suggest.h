// Suggestions for a mistyped sub-command name.
#ifndef VORLA_PLATFORM_CLI_SUGGEST_H_
#define VORLA_PLATFORM_CLI_SUGGEST_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorla::cli {

// SuggestionsFor lists, in the given order, the names within edit distance `maxDistance` of
// `typed` or that begin with it, both without regard to case.
std::vector<std::string> SuggestionsFor(std::string_view typed, std::span<const std::string> names,
                                        size_t maxDistance = 2);

}  // namespace vorla::cli

#endif  // VORLA_PLATFORM_CLI_SUGGEST_H_
