// Golden files: exact expected bytes kept beside a test.
#ifndef VORLA_TESTING_GOLDEN_H_
#define VORLA_TESTING_GOLDEN_H_

#include <string>
#include <string_view>

namespace vorla::testing {

// ExpectGolden checks that `got` equals the golden file at `path` byte for byte. With the
// environment variable VORLA_UPDATE_GOLDEN=1 it writes `got` there instead, for review.
void ExpectGolden(const std::string& path, std::string_view got);

}  // namespace vorla::testing

#endif  // VORLA_TESTING_GOLDEN_H_
